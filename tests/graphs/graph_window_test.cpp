// The graph window over live data sets: series and custom axes, the record
// slider, zoom, scroll and the actions that touch the data.
#include "graphs/ui/GraphForm.h"

#include "RawSpectrum.h"
#include "data/LineClasses.h"
#include "frame/IconListModel.h"
#include "graphs/ui/AxisTicker.h"
#include "graphs/ui/SliderLabel.h"
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonDataSet.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/graphs/GraphWindowFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/WaitUntil.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace lumora;
using namespace lumora::test;

TEST_F(GraphWindow, FourChannelsShareAxesByUnitAndOrientation)
{
    for (SpectrumSet* set : {&lu, &ed, &es, &lsky}) {
        set->addFakeRecord(0, 64);
        set->addGraph(graph.get());
    }
    ASSERT_EQ(form->chart()->graphCount(), 4);
    ASSERT_EQ(form->customAxisCount(), 3); // two value axes, one wavelength axis
    int vertical = 0;
    for (int i = 0; i < form->customAxisCount(); ++i)
        vertical += form->isAxisVertical(i);
    EXPECT_EQ(vertical, 2);
    EXPECT_EQ(form->axisCaption(0).toStdString(), "Lsky, Lu (uW/cm^2/nm/sr)");
    EXPECT_EQ(form->axisCaption(1).toStdString(), "Wavelength (nm)");
    EXPECT_EQ(form->axisCaption(2).toStdString(), "Es, Ed (uW/cm^2/nm)");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(series(i)->dataCount(), 64);
    // Only the first axis of each direction draws a grid.
    EXPECT_TRUE(form->customAxis(0)->grid()->visible());
    EXPECT_FALSE(form->customAxis(2)->grid()->visible());
    // Lines keep the colour the chart gave them.
    EXPECT_NE(graph->getGraphLineCollection()->at(0)->lineColor, automaticColor);
}

TEST_F(GraphWindow, LiveRecordsRedrawAndTheSliderFollowsOnlyWithAPortOpen)
{
    lu.addGraph(graph.get());
    EXPECT_FALSE(form->trackPanel()->isHidden()); // a slider line shows it before any record
    for (int i = 0; i < 5; ++i)
        lu.addFakeRecord(i, 32, 1.0 + i);
    EXPECT_EQ(form->trackBar()->maximum(), 4);
    EXPECT_FALSE(form->trackPanel()->isHidden());
    form->trackBar()->setValue(4);
    lu.addFakeRecord(5, 32, 10.0);
    EXPECT_EQ(form->trackBar()->maximum(), 5);
    EXPECT_EQ(form->trackBar()->value(), 4); // no device port open: stays
    // The series shows the record on the slider.
    form->trackBar()->setValue(5);
    const double newest = lu.getDouble(5, lu.valueField, 10);
    EXPECT_FLOAT_EQ(static_cast<float>(series(0)->data()->at(10)->value), static_cast<float>(newest));
    EXPECT_TRUE(form->trackLabel()->text().startsWith("Lu(Time="));
    EXPECT_TRUE(form->trackLabel()->text().contains(",Depth=2.50)"));
    EXPECT_EQ(form->trackBar()->toolTip(), "6");
    // The value axis followed the larger record.
    EXPECT_GE(form->customAxis(0)->range().upper, newest);
}

// While records arrive the slider's text changes with each of them; the
// window is laid out anew only when the text needs another height, and a
// text too long for one line wraps and makes the slider's panel taller.
TEST_F(GraphWindow, TheSliderTextWrapsAndIsLaidOutOnlyForANewHeight)
{
    struct LayoutCounter : QObject {
        int requests = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            (void)watched;
            if (event->type() == QEvent::LayoutRequest)
                ++requests;
            return false;
        }
    } counter;
    device.limit = 4; // the set rolls: the slider's range and the actions stay
    lu.addGraph(graph.get());
    for (int i = 0; i < 5; ++i)
        lu.addFakeRecord(i, 32);
    QApplication::processEvents(); // the first layout, then the one it asks for
    QApplication::processEvents();
    const int oneLine = form->trackLabel()->height();
    qApp->installEventFilter(&counter);
    for (int i = 5; i < 9; ++i) {
        lu.addFakeRecord(i, 32); // the text changes, its height does not
        QApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.requests, 0);
    EXPECT_EQ(form->trackLabel()->height(), oneLine);

    // Four channels on the slider in a narrow window: two lines or more.
    for (SpectrumSet* set : {&ed, &es, &lsky}) {
        set->addFakeRecord(0, 32);
        set->addGraph(graph.get());
    }
    form->trackBar()->setValue(0);
    form->resize(360, 520);
    QApplication::processEvents();
    EXPECT_TRUE(form->trackLabel()->text().contains(QStringLiteral("Lsky(Time=")));
    EXPECT_GE(form->trackLabel()->height(), 2 * oneLine);
    EXPECT_GE(form->trackPanel()->height(), form->trackLabel()->height() + form->trackBar()->height());
}

TEST_F(GraphWindow, TimeSeriesRunsTheSliderOverWavelengths)
{
    lu.spectrum->selected = false;
    lu.timeSeries->selected = true;
    for (int i = 0; i < 20; ++i)
        lu.addFakeRecord(i, 16);
    lu.addGraph(graph.get());
    EXPECT_EQ(form->trackBar()->maximum(), 15);
    EXPECT_EQ(series(0)->dataCount(), 20);
    EXPECT_FALSE(form->action("Graph_DeleteData")->isEnabled()); // the slider does not pick records
    EXPECT_TRUE(form->axisTicker(1)->isDateTime());
}

TEST_F(GraphWindow, ZoomScrollAndReversedAxes)
{
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 64);
    lu.addGraph(graph.get());
    form->chart()->replot();
    QCPAxis* wavelength = form->customAxis(1);
    const QCPRange full = wavelength->range();
    EXPECT_NEAR(full.lower, 350, 1e-3);
    EXPECT_NEAR(full.upper, 800, 1e-3);

    form->zoomIn();
    EXPECT_NEAR(wavelength->range().size(), full.size() / 2, 1e-6);
    form->zoomPrevious();
    EXPECT_NEAR(wavelength->range().lower, full.lower, 1e-6);

    // A rectangle zooms the selected axes only, dragged either way.
    form->setAxisSelected(0, false);
    form->chart()->replot(); // the plain title takes less room: pixels move
    const QCPRange values = form->customAxis(0)->range();
    const int x1 = static_cast<int>(wavelength->coordToPixel(400)),
              x2 = static_cast<int>(wavelength->coordToPixel(500));
    form->zoomToRectangle(QRect(QPoint(x2, 200), QPoint(x1, 100)), false);
    EXPECT_NEAR(wavelength->range().lower, 400, 2.0);
    EXPECT_NEAR(wavelength->range().upper, 500, 2.0);
    EXPECT_EQ(form->customAxis(0)->range(), values);
    // Zooming out of the same rectangle brings the old view back around it.
    form->zoomToRectangle(QRect(QPoint(x1, 100), QPoint(x2, 200)), true);
    EXPECT_GT(wavelength->range().size(), 100);

    form->autoscale();
    EXPECT_NEAR(wavelength->range().lower, 350, 1e-3);
    EXPECT_TRUE(form->scrollAxis(1, 10));
    EXPECT_NEAR(wavelength->range().lower, 360, 1e-3);
    EXPECT_FALSE(form->scrollAxis(7, 10));
    EXPECT_FALSE(form->scrollAxis(-1, 10));

    graph->getGraphLineCollection()->at(0)->xOptions |= loReversed;
    form->replotAll();
    EXPECT_TRUE(form->customAxis(1)->rangeReversed());
    EXPECT_FALSE(form->customAxis(0)->rangeReversed());
}

TEST_F(GraphWindow, StoredRangeAndIncrementReachTheAxis)
{
    lu.addFakeRecord(0, 64);
    lu.spectrum->xOptions = 0; // fixed range, fixed step
    lu.spectrum->xMinimum = 400;
    lu.spectrum->xMaximum = 700;
    lu.spectrum->xIncrement = 50;
    lu.spectrum->yOptions = 0; // an empty stored range: automatic after all
    lu.addGraph(graph.get());
    EXPECT_EQ(form->customAxis(1)->range(), QCPRange(400, 700));
    EXPECT_EQ(form->axisTicker(1)->fixedStep(), 50);
    EXPECT_GT(form->customAxis(0)->range().size(), 0);
    form->readAxisRanges();
    TLine* line = graph->getGraphLineCollection()->at(0);
    EXPECT_EQ(line->xMinimum, 400);
    EXPECT_EQ(line->xIncrement, 50);
    EXPECT_FALSE(line->xOptions & loAutoIncrement);
}

// Set Up Graph reads the axes back into the lines before the dialog opens;
// OK then rebuilds the graph from them. A fixed end must stay fixed through
// that round: the spectrum spans 350 to 800 nm.
TEST_F(GraphWindow, AxisEndsKeepTheirStateThroughSetup)
{
    struct Case {
        const char* what;
        int32_t options;
        QCPRange shown;
    } cases[] = {
        {"both ends fixed", 0, {400, 700}},
        {"minimum fixed", loAutoMaximum, {400, 800}},
        {"maximum fixed", loAutoMinimum, {350, 700}},
        {"both automatic", loAutoMinimum | loAutoMaximum, {350, 800}},
    };
    lu.addFakeRecord(0, 64);
    lu.addGraph(graph.get());
    TLine* line = graph->getGraphLineCollection()->at(0);
    for (const Case& c : cases) {
        line->xOptions = c.options;
        line->xMinimum = 400;
        line->xMaximum = 700;
        form->replotAll();
        EXPECT_EQ(form->customAxis(1)->range(), c.shown) << c.what;
        for (int round = 0; round < 2; ++round) {
            form->readAxisRanges();
            form->replotAll();
        }
        EXPECT_EQ(line->xOptions & (loAutoMinimum | loAutoMaximum), c.options) << c.what;
        EXPECT_EQ(form->customAxis(1)->range(), c.shown) << c.what;
    }
}

TEST_F(GraphWindow, ASeriesOfOnePointLeavesTheIncrementAlone)
{
    lu.addFakeRecord(0, 1);
    lu.spectrum->xOptions = loAutoMinimum | loAutoMaximum | loAutoIncrement;
    lu.spectrum->xIncrement = 33;
    lu.addGraph(graph.get());
    form->readAxisRanges();
    TLine* line = graph->getGraphLineCollection()->at(0);
    EXPECT_EQ(line->xIncrement, 33);
    EXPECT_TRUE(line->xOptions & loAutoIncrement);
}

TEST_F(GraphWindow, AnAxisWithoutUnitsShowsNoParentheses)
{
    plain.addFakeRecord(0, 16);
    plain.addGraph(graph.get());
    ASSERT_EQ(form->customAxisCount(), 2);
    EXPECT_EQ(form->axisCaption(0).toStdString(), "Radiometric");
    EXPECT_EQ(form->axisCaption(1).toStdString(), "Wavelength (nm)");
}

// A graph made before its set has records draws the counts units; the first
// records, calibrated on arrival, put the axis in the units they are in.
TEST_F(GraphWindow, TheValueAxisFollowsTheUnitsOfArrivingData)
{
    TNereonCal cal(QStringLiteral("NX0042"));
    ASSERT_TRUE(cal.loadFromFile(QStringLiteral(LUMORA_SOURCE_DIR "/tests/nereon/data/small.cal")));
    TNXRecord* first = rawSpectrumOfChannelA();
    // A set without a device goes with its last graph.
    auto* set = new TNXDataSet(QStringLiteral("NX0042"), QStringLiteral("A"), QStringLiteral("Ed_A"),
        QString(), QStringLiteral("NX0042"), 0, first, &cal, nullptr);
    set->addGraph(graph.get());
    ASSERT_GE(form->customAxisCount(), 1);
    EXPECT_TRUE(form->axisCaption(0).endsWith(" (counts)")) << form->axisCaption(0).toStdString();
    set->addRecord(first);
    EXPECT_TRUE(form->axisCaption(0).endsWith(" (uW/cm^2/nm)")) << form->axisCaption(0).toStdString();
    graph.reset(); // while the calibration lives
}

TEST_F(GraphWindow, AxisLabelsUseTheProgramsFormats)
{
    struct Probe : TAxisTicker {
        QString label(double v) { return getTickLabel(v, QLocale(), 'g', 6); }
    } probe;
    probe.setFormat("#,###0.###", false);
    EXPECT_EQ(probe.label(12345.6789).toStdString(), "12,345.679");
    probe.setFormat("yyyy-mm-dd hh:nn", true);
    EXPECT_EQ(probe.label(46000.5).toStdString(), "2025-12-09 12:00");
}

TEST_F(GraphWindow, DeleteAndCropActOnRecords)
{
    for (int i = 0; i < 6; ++i)
        lu.addFakeRecord(i, 8);
    ed.timeSeries->selected = true;
    ed.spectrum->selected = false;
    for (int i = 0; i < 6; ++i)
        ed.addFakeRecord(i, 8);
    lu.addGraph(graph.get());
    ed.addGraph(graph.get());
    form->trackBar()->setValue(4);
    scripted.answer(ButtonOk);
    form->action("Graph_DeleteData")->setEnabled(true);
    form->action("Graph_DeleteData")->trigger();
    EXPECT_EQ(scripted.messages().back().text.toStdString(), "Delete Displayed Data?");
    EXPECT_EQ(lu.getCount(), 5);
    EXPECT_EQ(ed.getCount(), 6); // its slider runs over wavelengths: no record on display

    form->trackBar()->setValue(1);
    form->beginSliderRange();
    form->trackBar()->setValue(3);
    EXPECT_EQ(form->selectionStart(), 1);
    EXPECT_EQ(form->selectionEnd(), 3);
    EXPECT_TRUE(form->action("Graph_CropData")->isEnabled());
    scripted.answer(ButtonCancel);
    form->action("Graph_CropData")->trigger();
    EXPECT_EQ(lu.getCount(), 5);
    scripted.answer(ButtonOk);
    form->action("Graph_CropData")->trigger();
    EXPECT_EQ(lu.getCount(), 3);
    form->endSliderRange();
    form->trackBar()->setValue(0);
    EXPECT_FALSE(form->action("Graph_CropData")->isEnabled());
}

TEST_F(GraphWindow, SetupRequestsDoNotPileUp)
{
    int runs = 0;
    const auto previous = TGraph::setupRunner;
    TGraph::setupRunner = [&runs](TGraph*, int, const QString&) {
        ++runs;
        return true;
    };
    TGraphForm::setupDelayMs = 0;
    lu.addFakeRecord(0, 8);
    lu.addGraph(graph.get());
    form->openGraphSetup(-1, 0);
    form->openGraphSetup(0, -1);
    EXPECT_TRUE(form->isSetupPending());
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(form->isSetupPending());
    form->openGraphSetup(5, -1); // an axis no line uses: nothing opens
    QApplication::processEvents();
    EXPECT_EQ(runs, 1);
    TGraph::setupRunner = previous;
    TGraphForm::setupDelayMs = -1;
}

TEST_F(GraphWindow, StorageModeAndActionsWithoutDevices)
{
    form->setStorageMode(1);
    EXPECT_TRUE(form->saveSwitchPanel()->isHidden());
    form->setStorageMode(2);
    EXPECT_FALSE(form->saveSwitchPanel()->isHidden());
    EXPECT_TRUE(form->windowTitle().endsWith(", Storing to DISPLAY Only."));
    form->updateActions();
    EXPECT_FALSE(form->action("Graph_Connect")->isVisible());
    EXPECT_FALSE(form->action("Graph_CloseGraph")->isVisible());
    const QList<QAction*> top = form->menuBar()->actions();
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0]->text(), "File");
    EXPECT_EQ(top[3]->text(), "Help");
}

TEST_F(GraphWindow, DesktopActionsReachTheDesktopByName)
{
    QStringList asked;
    TGraphForm::desktopAction = [&asked, this](const QString& name, TGraphForm* window) {
        EXPECT_EQ(window, form);
        asked << name;
    };
    for (const char* name : {"Graph_AddData", "Graph_OpenData", "Graph_CalFiles", "Graph_Preferences",
             "Graph_ShowData", "Graph_AboutLumora", "Graph_ZoomIn"})
        form->action(QLatin1String(name))->trigger();
    TGraphForm::desktopAction = nullptr;
    EXPECT_EQ(asked,
        QStringList({"Graph_AddData", "Graph_OpenData", "Graph_CalFiles", "Graph_Preferences",
            "Graph_ShowData", "Graph_AboutLumora"})); // the window's own zoom stays here
    form->action("Graph_AboutLumora")->trigger();     // no desktop: nothing happens
}

TEST(GraphWindowClose, AGraphWithoutDevicesGoesAfterItsWindowClosed)
{
    TIconListModel visible, hidden;
    TIconCollection icons(&visible, &hidden);
    iconCollection = &icons;
    auto* graph = new TGraph;
    icons.addIcon(graph);
    auto* form = new TGraphForm(nullptr, QStringLiteral("Graph"));
    graph->setItemForm(form);
    form->show();
    form->close();
    // Not inside the close handler: the icon, and with it the window, go later.
    EXPECT_TRUE(icons.contains(graph));
    QApplication::processEvents();
    EXPECT_FALSE(icons.contains(graph));
    iconCollection = nullptr;
}

// Deleting the graph and its data asks about unsaved data with a way back:
// Cancel, as Escape, keeps the graph and its data, and saves nothing.
TEST(GraphWindowDelete, UnsavedDataCanStillBeKept)
{
    const struct {
        const char* what;
        int answer; // 0: Escape
        bool graphGoes;
    } cases[] = {{"Cancel", ButtonCancel, false}, {"Escape", 0, false}, {"No", ButtonNo, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialogs scripted;
        DialogsGuard guard{scripted};
        FakeDataDevice device = memoryDevice();
        SpectrumSet lu{"cast1", "Lu", "uW", &device, 0};
        TIconListModel visible, hidden;
        TIconCollection icons(&visible, &hidden);
        iconCollection = &icons;
        auto* graph = new TGraph;
        icons.addIcon(graph);
        auto* form = new TGraphForm(nullptr, QStringLiteral("Graph"));
        graph->setItemForm(form);
        form->show();
        lu.addGraph(graph);
        lu.addFakeRecord(0, 8);
        if (c.answer)
            scripted.answer(c.answer);
        else
            scripted.answerEscape();

        form->action("Graph_DeleteGraph")->trigger();
        QApplication::processEvents();

        EXPECT_EQ(icons.contains(graph), !c.graphGoes);
        ASSERT_EQ(scripted.messages().size(), 1u);
        EXPECT_EQ(scripted.messages()[0].text.toStdString(),
            "Unsaved data is being deleted from graph \"Graph.\" Save data?");
        EXPECT_EQ(scripted.messages()[0].buttons, ButtonsYesNoCancel);
        EXPECT_EQ(scripted.messages()[0].onEscape, ButtonCancel);
        EXPECT_TRUE(scripted.fileRequests().empty()); // nothing saved
        EXPECT_EQ(scripted.unusedAnswers(), 0u);
        if (!c.graphGoes) {
            EXPECT_EQ(lu.getGraphCount(), 1);
            EXPECT_FALSE(lu.isSaved());
            lu.setSaved(true);
            icons.deleteIcon(graph);
        }
        iconCollection = nullptr;
    }
}

TEST_F(GraphWindow, ZoomPreviousReturnsToTheViewAsTheSeriesCame)
{
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 64);
    lu.spectrum->xOptions = 0; // the wavelength axis fixed at 400..700
    lu.spectrum->xMinimum = 400;
    lu.spectrum->xMaximum = 700;
    lu.addGraph(graph.get());
    form->chart()->replot();
    const QCPRange values = form->customAxis(0)->range();
    EXPECT_EQ(form->customAxis(1)->range(), QCPRange(400, 700));
    // Scrolling keeps no memory: Previous goes back to where the series came.
    form->scrollAxis(0, values.size());
    form->scrollAxis(1, 50);
    form->zoomPrevious();
    EXPECT_EQ(form->customAxis(1)->range(), QCPRange(400, 700));
    EXPECT_NEAR(form->customAxis(0)->range().lower, values.lower, 1e-9);
    EXPECT_NEAR(form->customAxis(0)->range().upper, values.upper, 1e-9);
    // The value axis still follows the data after that.
    lu.addFakeRecord(3, 64, 50.0);
    form->trackBar()->setValue(3);
    EXPECT_GT(form->customAxis(0)->range().upper, values.upper);
}

TEST_F(GraphWindow, ShiftOrAltAtThePressOrTheReleaseZoomsOut)
{
    struct Case {
        Qt::KeyboardModifiers atPress, atRelease;
        bool out;
    };
    const Case cases[] = {{Qt::ShiftModifier, Qt::NoModifier, true}, {Qt::AltModifier, Qt::NoModifier, true},
        {Qt::NoModifier, Qt::ShiftModifier, true}, {Qt::NoModifier, Qt::NoModifier, false}};
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 64);
    lu.addGraph(graph.get());
    for (const Case& c : cases) {
        form->autoscale();
        form->chart()->replot();
        const double span = form->customAxis(1)->range().size();
        const QRect plot = form->chart()->axisRect()->rect();
        const QPoint from = plot.center() - QPoint(40, 30), to = plot.center() + QPoint(40, 30);
        mouse(QEvent::MouseButtonPress, from, c.atPress);
        mouse(QEvent::MouseMove, (from + to) / 2, c.atPress);
        mouse(QEvent::MouseMove, to, c.atPress);
        mouse(QEvent::MouseButtonRelease, to, c.atRelease);
        if (c.out)
            EXPECT_GT(form->customAxis(1)->range().size(), span) << int(c.atPress) << " " << int(c.atRelease);
        else
            EXPECT_LT(form->customAxis(1)->range().size(), span);
    }
}

TEST_F(GraphWindow, ValueTipShowsThePointUnderTheMouse)
{
    lu.addFakeRecord(0, 64);
    lu.addGraph(graph.get());
    form->chart()->replot();
    const QCPGraphData point = *series(0)->data()->at(20);
    const QPoint at = series(0)->coordsToPixels(point.key, point.value).toPoint();
    mouse(QEvent::MouseMove, at + QPoint(1, -1));
    EXPECT_EQ(form->chart()->toolTip(),
        QStringLiteral("Lu: Wavelength=%1, Lu=%2")
            .arg(QString::number(point.key, 'g', 7), QString::number(point.value, 'g', 7)));
    mouse(QEvent::MouseMove, form->chart()->axisRect()->rect().topRight() + QPoint(-3, 3));
    EXPECT_TRUE(form->chart()->toolTip().isEmpty());
}

TEST_F(GraphWindow, AxisArrowsScrollWhileHeldAndFollowTheSelection)
{
    for (int i = 0; i < 3; ++i)
        lu.addFakeRecord(i, 64);
    lu.addGraph(graph.get());
    form->chart()->replot();
    ASSERT_EQ(form->customAxisCount(), 2);
    for (int i = 0; i < 2; ++i)
        for (bool high : {false, true}) {
            QToolButton* arrow = form->axisArrow(i, high);
            ASSERT_NE(arrow, nullptr);
            EXPECT_TRUE(arrow->isVisible());
            // On the chart, at its end of the axis.
            const QRect plot = form->chart()->axisRect()->rect();
            const QPoint centre = arrow->geometry().center();
            if (form->isAxisVertical(i))
                EXPECT_LT(std::abs(centre.y() - (high ? plot.top() : plot.bottom())), 20);
            else
                EXPECT_LT(std::abs(centre.x() - (high ? plot.right() : plot.left())), 40);
        }
    form->setAxisSelected(1, false);
    EXPECT_FALSE(form->axisArrow(1, false)->isVisible());
    EXPECT_FALSE(form->axisArrow(1, true)->isVisible());
    EXPECT_TRUE(form->axisArrow(0, true)->isVisible());
    form->setAxisSelected(1, true);
    EXPECT_TRUE(form->axisArrow(1, true)->isVisible());

    QCPAxis* wavelength = form->customAxis(1);
    const QCPRange before = wavelength->range();
    form->axisArrow(1, true)->click(); // one step toward the high end
    EXPECT_NEAR(wavelength->range().lower, before.lower + before.size() / 10, 1e-6);
    EXPECT_NEAR(wavelength->range().size(), before.size(), 1e-6);

    // Held down, the low arrow keeps scrolling until it is let go.
    QToolButton* low = form->axisArrow(1, false);
    const double start = wavelength->range().lower;
    const QPoint inside(low->width() / 2, low->height() / 2);
    send(low, QEvent::MouseButtonPress, inside, Qt::NoModifier, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return wavelength->range().lower < start - 2.5 * before.size() / 10; }));
    send(low, QEvent::MouseButtonRelease, inside, Qt::NoModifier, Qt::LeftButton);
    const double stopped = wavelength->range().lower;
    delay(200);
    EXPECT_EQ(wavelength->range().lower, stopped);

    // Rebuilt axes bring their own arrows; the old ones go.
    form->replotAll();
    EXPECT_EQ(form->chart()->findChildren<QToolButton*>(QStringLiteral("AxisArrow")).size(), 4);
}

TEST_F(GraphWindow, EachChannelShowsItsNewestRecord)
{
    for (int i = 0; i < 5; ++i)
        lu.addFakeRecord(i, 16, 1.0 + i);
    for (int i = 0; i < 3; ++i) // two records behind: frames lost, or stopped in the middle
        ed.addFakeRecord(i, 16, 1.0 + i);
    lu.addGraph(graph.get());
    ed.addGraph(graph.get());
    form->trackBar()->setValue(4);
    ASSERT_EQ(form->chart()->graphCount(), 2);
    EXPECT_TRUE(series(1)->visible());
    EXPECT_FLOAT_EQ(static_cast<float>(series(1)->data()->at(5)->value),
        static_cast<float>(ed.getDouble(2, ed.valueField, 5)));
    EXPECT_TRUE(form->trackLabel()->text().contains(QStringLiteral("Lu(Time=")));
    EXPECT_TRUE(form->trackLabel()->text().contains(QStringLiteral("Ed(Time=")));
    EXPECT_TRUE(form->trackLabel()->text().contains(QStringLiteral(",Depth=1.00)"))); // Ed's record 2

    // "Delete Displayed Data" deletes what each channel shows.
    scripted.answer(ButtonOk);
    form->action("Graph_DeleteData")->trigger();
    EXPECT_EQ(lu.getCount(), 4);
    EXPECT_EQ(ed.getCount(), 2);
}

TEST_F(GraphWindow, AFileGraphOffersNoAcquisitionSetup)
{
    lu.addFakeRecord(0, 8);
    lu.addGraph(graph.get());
    form->updateActions();
    EXPECT_FALSE(form->action("Graph_SetupDevice")->isEnabled());
}

TEST_F(GraphWindow, TheSaveSwitchIsOneCheckBoxOnOneLine)
{
    lu.addGraph(graph.get());
    const QList<QCheckBox*> boxes = form->saveSwitchPanel()->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("No Save"));
    EXPECT_TRUE(form->saveSwitchPanel()->findChildren<QLabel*>().isEmpty());
    EXPECT_LT(boxes[0]->height(), 2 * boxes[0]->fontMetrics().height());
    EXPECT_GE(boxes[0]->width(), boxes[0]->sizeHint().width()); // the caption is not cut
}

TEST_F(GraphWindow, CropKeepsWhatEachChannelShowsInTheRange)
{
    lu.addGraph(graph.get());
    ed.addGraph(graph.get());
    // Lu has five records, Ed three (two behind); record i has depth i/2.
    // Past its newest, Ed shows its newest: that record stays.
    struct Case {
        int from, to;
        std::vector<double> luDepths, edDepths;
    };
    for (const Case& c : {Case{3, 4, {1.5, 2.0}, {1.0}}, Case{2, 4, {1.0, 1.5, 2.0}, {1.0}},
             Case{1, 4, {0.5, 1.0, 1.5, 2.0}, {0.5, 1.0}}, Case{0, 1, {0.0, 0.5}, {0.0, 0.5}}}) {
        lu.clear();
        ed.clear();
        for (int i = 0; i < 5; ++i)
            lu.addFakeRecord(i, 16, 1.0 + i);
        for (int i = 0; i < 3; ++i)
            ed.addFakeRecord(i, 16, 1.0 + i);
        form->trackBar()->setValue(c.from);
        form->beginSliderRange();
        form->trackBar()->setValue(c.to);
        ASSERT_TRUE(form->action("Graph_CropData")->isEnabled());
        scripted.answer(ButtonOk);
        form->action("Graph_CropData")->trigger();
        form->endSliderRange();
        const auto depths = [](const SpectrumSet& set) {
            std::vector<double> kept;
            for (int i = 0; i < set.getCount(); ++i)
                kept.push_back(set.getDouble(i, set.depthField, 0));
            return kept;
        };
        EXPECT_EQ(depths(lu), c.luDepths) << c.from << ".." << c.to;
        EXPECT_EQ(depths(ed), c.edDepths) << c.from << ".." << c.to;
    }
}
