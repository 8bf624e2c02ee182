// A graph fed by an instrument on the simulator: the device and its command
// menu follow the data sets, and the device's state reaches the window's actions.
#include "graphs/ui/GraphForm.h"

#include "devices/DeviceFixture.h"
#include "support/PictureFolder.h"
#include "tests/graphs/GraphTestData.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolBar>

#include <memory>

using namespace lumora;
using namespace lumora::test;

using GraphDevices = DeviceOnSimulator;

TEST_F(GraphDevices, DeviceStateReachesTheWindow)
{
    device->setName(QStringLiteral("Nereon1"));
    {
        SpectrumSet lu("live", "Lu", "uW", device.get(), 0);
        SpectrumSet ed("live", "Ed", "uW", device.get(), 1);
        auto graph = std::make_unique<TGraph>();
        auto* form = new TGraphForm(nullptr, QStringLiteral("Graph"));
        graph->setItemForm(form);
        lu.addGraph(graph.get());
        ed.addGraph(graph.get());
        ASSERT_NE(graph->getDevices(), nullptr);
        EXPECT_EQ(graph->getDevices()->count(), 1);
        ASSERT_NE(form->deviceMenu(device.get()), nullptr);
        const QList<QAction*> top = form->menuBar()->actions();
        ASSERT_GE(top.size(), 5);
        EXPECT_EQ(top[2]->text(), "Nereon1"); // between Edit and View
        EXPECT_TRUE(form->action("Graph_Connect")->isVisible());
        EXPECT_TRUE(form->action("Graph_Reconnect")->isEnabled());
        EXPECT_FALSE(form->action("Graph_Disconnect")->isEnabled());

        ASSERT_TRUE(connectDevice());
        device->updateStatus();
        EXPECT_TRUE(form->action("Graph_Disconnect")->isEnabled());
        EXPECT_TRUE(form->action("Graph_StopCollect")->isEnabled());
        EXPECT_FALSE(form->action("Graph_Reconnect")->isEnabled());
        EXPECT_TRUE(form->action("Graph_SetupDevice")->isEnabled());

        form->action("Graph_Disconnect")->trigger();
        EXPECT_FALSE(port->isComOpen());
        EXPECT_TRUE(form->action("Graph_Reconnect")->isEnabled());
        EXPECT_FALSE(form->action("Graph_SetupDevice")->isEnabled()); // no open port to set up

        // One set leaves: the device stays; the second leaves: device and menu go.
        lu.removeGraph(graph.get());
        EXPECT_EQ(graph->getDevices()->count(), 1);
        ed.removeGraph(graph.get());
        EXPECT_EQ(graph->getDevices()->count(), 0);
        EXPECT_EQ(form->deviceMenu(device.get()), nullptr);
        EXPECT_FALSE(form->action("Graph_Connect")->isVisible());
        EXPECT_TRUE(device->graphs == nullptr || device->graphs->count() == 0);
    }
}

TEST_F(GraphDevices, TheSliderHintFollowsLiveDataWithTheRecordNumber)
{
    ASSERT_TRUE(connectDevice());
    SpectrumSet lu("live", "Lu", "uW", device.get(), 0);
    auto graph = std::make_unique<TGraph>();
    auto* form = new TGraphForm(nullptr, QStringLiteral("Graph"));
    graph->setItemForm(form);
    lu.addGraph(graph.get());
    form->updateActions();
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 32);
    form->trackBar()->setValue(form->trackBar()->maximum());
    EXPECT_EQ(form->trackBar()->toolTip(), "3");
    for (int i = 3; i < 6; ++i) {
        lu.addFakeRecord(i, 32);
        ASSERT_EQ(form->trackBar()->value(), i) << "the slider follows the new record";
        EXPECT_EQ(form->trackBar()->toolTip(), QString::number(i + 1));
    }
}

// With a device on the graph every tool shows, in its group, with its picture
// and hint, and at the window's own size none hides behind the overflow arrow.
TEST_F(GraphDevices, TheToolBarShowsEveryToolAtTheDefaultSize)
{
    device->setName(QStringLiteral("Nereon1"));
    SpectrumSet lu("live", "Lu", "uW/cm^2/nm/sr", device.get(), 0);
    SpectrumSet ed("live", "Ed", "uW/cm^2/nm", device.get(), 1);
    for (int i = 0; i < 12; ++i) {
        lu.addFakeRecord(i, 128, 0.8);
        ed.addFakeRecord(i, 128, 95.0);
    }
    auto graph = std::make_unique<TGraph>();
    auto* form = new TGraphForm(nullptr, QStringLiteral("Nereon1 Graph"));
    graph->setItemForm(form);
    lu.addGraph(graph.get());
    ed.addGraph(graph.get());
    ASSERT_TRUE(connectDevice());
    device->updateStatus();
    form->show();
    form->trackBar()->setValue(6);
    QApplication::processEvents();

    auto* toolBar = form->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    ASSERT_NE(toolBar, nullptr);
    QStringList tools;
    const QSize defaultSize = form->size();
    // At its own size, and where a stored place would make it narrower (a
    // desktop's icons keep the window's place as fractions of the screen).
    for (const int width : {defaultSize.width(), 600, 420}) {
        form->resize(width, defaultSize.height());
        QApplication::processEvents();
        tools.clear();
        for (QAction* action : toolBar->actions()) {
            if (action->isSeparator())
                continue;
            tools << action->objectName();
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
            EXPECT_FALSE(action->toolTip().isEmpty()) << action->objectName().toStdString();
            QWidget* button = toolBar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible())
                << action->objectName().toStdString() << " is behind the arrow at width " << width;
            EXPECT_TRUE(toolBar->rect().contains(button->geometry())) << action->objectName().toStdString();
        }
    }
    form->resize(defaultSize);
    QApplication::processEvents();
    EXPECT_EQ(tools,
        QStringList({"Graph_AddData", "Graph_SaveData", "Graph_SaveGraph", "Graph_Print", "Graph_Connect",
            "Graph_Reconnect", "Graph_Disconnect", "Graph_AcquireOnce", "Graph_AcquireContinuous",
            "Graph_StopCollect", "Graph_LumExplorer", "Graph_CopyBitmap", "Graph_CopyMetafile",
            "Graph_CropData", "Graph_DeleteData", "Graph_ClearData", "Graph_SetupGraph", "Graph_ZoomIn",
            "Graph_ZoomOut", "Graph_ZoomPrev", "Graph_ZoomMax", "Graph_ShowTerminal", "Graph_ShowData"}));

    PictureFolder pictures;
    const QImage picture = form->grab().toImage();
    EXPECT_TRUE(picture.save(pictures.filePath(QStringLiteral("graph-window-tool-bar.png"))));
    lu.removeGraph(graph.get());
    ed.removeGraph(graph.get());
}
