// A graph fed by an instrument on the simulator: the device and its command
// menu follow the data sets, and the device's state reaches the window's actions.
#include "graphs/ui/GraphForm.h"

#include "devices/DeviceFixture.h"
#include "tests/graphs/GraphTestData.h"

#include <QMenu>
#include <QMenuBar>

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

        form->action("Graph_Disconnect")->trigger();
        EXPECT_FALSE(port->isComOpen());
        EXPECT_TRUE(form->action("Graph_Reconnect")->isEnabled());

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
