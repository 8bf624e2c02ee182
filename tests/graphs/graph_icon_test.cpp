// The graph icon: its data sets, lines and save questions.
#include "graphs/GraphClasses.h"

#include "platform/RegDef.h"
#include "tests/graphs/GraphTestData.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempFiles.h"

#include <QFileInfo>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

struct GraphIcon : ::testing::Test {
    FakeDataDevice device = memoryDevice();
    SpectrumSet lu{"cast1", "Lu", "uW", &device, 0};
    SpectrumSet ed{"cast1", "Ed", "uW", &device, 1};
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    std::unique_ptr<TGraph> graph = std::make_unique<TGraph>();

    void TearDown() override
    {
        graph.reset();
        EXPECT_EQ(lu.getGraphCount(), 0);
        EXPECT_EQ(ed.getGraphCount(), 0);
    }
};

} // namespace

TEST_F(GraphIcon, AddsEachSetOnceWithOneLine)
{
    lu.addGraph(graph.get());
    EXPECT_FALSE(graph->addDataSet(&lu));
    EXPECT_EQ(graph->getDataSets()->count(), 1);
    ASSERT_EQ(graph->getGraphLineCollection()->count(), 1);
    EXPECT_EQ(graph->getGraphLineCollection()->at(0)->candidate, lu.spectrum);
    EXPECT_EQ(graph->getDevices(), nullptr); // a set without a serial device adds none
}

TEST_F(GraphIcon, RemovingASetTakesItsLinesAway)
{
    lu.addGraph(graph.get());
    ed.addGraph(graph.get());
    ASSERT_EQ(graph->getGraphLineCollection()->count(), 2);
    lu.removeGraph(graph.get());
    ASSERT_EQ(graph->getGraphLineCollection()->count(), 1);
    EXPECT_EQ(graph->getGraphLineCollection()->at(0)->dataSet, &ed);
    EXPECT_FALSE(graph->getDataSets()->contains(&lu));
}

TEST_F(GraphIcon, NothingUnsavedAsksNothing)
{
    lu.addGraph(graph.get());
    EXPECT_TRUE(graph->deleteData(true));
    EXPECT_TRUE(scripted.messages().empty());
    EXPECT_EQ(graph->getDataSets()->count(), 0);
}

TEST_F(GraphIcon, UnsavedDataAnswers)
{
    struct Case {
        int answer;
        bool result;
        bool detached;
    } cases[] = {
        {ButtonNo, true, true}, {ButtonCancel, false, false},
        {ButtonYes, false, false}, // the save dialog is cancelled: the data stay and the caller hears so
    };
    for (const Case& c : cases) {
        lu.addGraph(graph.get());
        lu.addFakeRecord(0, 8);
        ASSERT_FALSE(lu.isSaved());
        scripted.answer(c.answer);
        EXPECT_EQ(graph->deleteData(true), c.result) << c.answer;
        EXPECT_EQ(graph->getDataSets()->contains(&lu), !c.detached) << c.answer;
        ASSERT_FALSE(scripted.messages().empty());
        EXPECT_EQ(scripted.messages().front().text.toStdString(),
            "Unsaved data is being deleted from graph \"Graph.\" Save data?");
        lu.setSaved(true);
        lu.removeGraph(graph.get());
        lu.setSaved(false);
    }
}

TEST_F(GraphIcon, DestructorAsksOnceThenDetaches)
{
    lu.addGraph(graph.get());
    ed.addGraph(graph.get());
    lu.addFakeRecord(0, 8);
    ed.addFakeRecord(0, 8);
    scripted.answer(ButtonNo);
    graph.reset();
    EXPECT_EQ(scripted.messages().size(), 1u);
    EXPECT_TRUE(lu.isSaved());
    EXPECT_TRUE(ed.isSaved());
    EXPECT_EQ(scripted.unusedAnswers(), 0u);
}

// Escape never lets unsaved records go: where the caller can stop it is
// Cancel, else it counts as Yes and the save dialog comes (cancelled here, so
// the records stay unsaved for the next question).
TEST_F(GraphIcon, EscapeKeepsUnsavedRecords)
{
    lu.addGraph(graph.get());
    lu.addFakeRecord(0, 8);

    scripted.answerEscape();
    EXPECT_FALSE(graph->deleteData(true)); // Cancel
    EXPECT_TRUE(scripted.fileRequests().empty());
    EXPECT_EQ(lu.getGraphCount(), 1);

    scripted.answerEscape();
    EXPECT_FALSE(graph->deleteData(false)); // Yes, and the save was cancelled
    EXPECT_EQ(scripted.fileRequests().size(), 1u);
    EXPECT_EQ(lu.getGraphCount(), 1);
    EXPECT_FALSE(lu.isSaved());

    scripted.answerEscape(); // the graph goes: Yes, and the save cancelled ends it
    graph.reset();
    EXPECT_EQ(scripted.fileRequests().size(), 2u);
    EXPECT_EQ(scripted.messages().size(), 3u);
    EXPECT_FALSE(lu.isSaved());

    // A set no graph shows any more.
    graph = std::make_unique<TGraph>();
    lu.setSaved(false);
    lu.addGraph(graph.get());
    scripted.answerEscape();
    lu.removeGraph(graph.get());
    EXPECT_EQ(scripted.messages().back().text.toStdString(),
        "Unsaved data \"" + lu.getName().toStdString() + "\" being deleted from graph \"Graph.\" Save data?");
    EXPECT_EQ(scripted.fileRequests().size(), 3u);
    EXPECT_EQ(scripted.unusedAnswers(), 0u);
}

// Unsaved records leave with their last graph only once saved or declined.
// Yes, then the save dialog cancelled, or a save that fails (onto a file the
// user made read-only), keeps the set shown: in the graph with its line, its
// records and its live file. So on both roads: the set's own (the graph's
// setup unticks it) and Delete Graph. A No afterwards lets it go, and the
// next round starts from nothing.
TEST(GraphLettingGo, UnsavedRecordsStayShownUnlessSavedOrDeclined)
{
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    TempFolder out;
    const QString readOnly = out.filePath(QStringLiteral("kept.DAT"));
    ASSERT_TRUE(writeReadOnlyFile(readOnly, "old\r"));
    LiveSpectrumSet live{"cast8", "Lu", "uW"};
    SpectrumSet& cast = live.set;
    TGraph graph;

    enum class Road { SetsLastGraph, DeleteGraph };
    for (const Road road : {Road::SetsLastGraph, Road::DeleteGraph}) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(testing::Message()
                << (road == Road::SetsLastGraph ? "the set's last graph" : "Delete Graph")
                << (failing ? ", the save fails" : ", the save is cancelled"));
            cast.addGraph(&graph);
            for (int i = 0; i < 3; ++i)
                cast.addFakeRecord(i, 8);
            const QString liveFile = cast.getDataFilePath();
            ASSERT_TRUE(QFileInfo::exists(liveFile));
            ASSERT_FALSE(cast.isSaved());

            scripted.answer(ButtonYes); // save the data
            if (failing) {
                scripted.answerSave(readOnly);
                scripted.answer(ButtonYes); // overwrite the file there
            }
            if (road == Road::SetsLastGraph)
                cast.removeGraph(&graph);
            else
                EXPECT_FALSE(graph.deleteData(true));
            EXPECT_EQ(scripted.unusedAnswers(), 0u);

            EXPECT_TRUE(graph.getDataSets()->contains(&cast));
            EXPECT_EQ(cast.getGraphCount(), 1);
            EXPECT_TRUE(containsDataSet(*graph.getGraphLineCollection(), &cast)) << "its line is drawn";
            EXPECT_EQ(cast.getCount(), 3);
            EXPECT_TRUE(QFileInfo::exists(liveFile));
            EXPECT_FALSE(cast.isSaved());
            EXPECT_EQ(readFile(readOnly), "old\r");

            scripted.answer(ButtonNo);
            cast.removeGraph(&graph);
            EXPECT_FALSE(graph.getDataSets()->contains(&cast));
            EXPECT_EQ(cast.getGraphCount(), 0);
            EXPECT_EQ(cast.getCount(), 0);
            EXPECT_FALSE(QFileInfo::exists(liveFile));
            EXPECT_TRUE(cast.isSaved());
        }
    }
    // What the test left for the graph to let go.
    cast.setSaved(true);
    cast.removeGraph(&graph);
}

// A graph that goes asks once, whatever then becomes of the save: the save
// dialog cancelled, or a save onto a file the user made read-only that
// fails. Every set leaves it all the same, and the records stay unsaved in
// their live file, which the set leaves for the recovery at the next start.
// (A graph that asked again would meet Yes a few times more, then No.)
TEST(GraphLettingGo, AGraphThatGoesAsksOnceWhateverBecomesOfTheSave)
{
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    TempFolder out;
    const QString readOnly = out.filePath(QStringLiteral("kept.DAT"));
    ASSERT_TRUE(writeReadOnlyFile(readOnly, "old\r"));

    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the save fails" : "the save is cancelled");
        QString liveFile;
        {
            LiveSpectrumSet live{failing ? "cast6" : "cast5", "Lu", "uW"};
            SpectrumSet& cast = live.set;
            auto graph = std::make_unique<TGraph>();
            cast.addGraph(graph.get());
            for (int i = 0; i < 3; ++i)
                cast.addFakeRecord(i, 8);
            liveFile = cast.getDataFilePath();
            ASSERT_TRUE(QFileInfo::exists(liveFile));

            int asked = 0;
            const std::size_t savesBefore = scripted.fileRequests().size();
            scripted.whileShown = [&](const ShownMessage& shown) {
                if (!shown.text.startsWith(QStringLiteral("Unsaved data")))
                    return;
                if (++asked > 3) {
                    scripted.answer(ButtonNo);
                    return;
                }
                scripted.answer(ButtonYes);
                if (failing) {
                    scripted.answerSave(readOnly);
                    scripted.answer(ButtonYes); // overwrite the file there
                }
            };
            graph.reset();
            scripted.whileShown = nullptr;

            EXPECT_EQ(asked, 1);
            EXPECT_EQ(scripted.fileRequests().size(), savesBefore + 1);
            EXPECT_EQ(scripted.unusedAnswers(), 0u);
            EXPECT_EQ(readFile(readOnly), "old\r");
            EXPECT_EQ(cast.getGraphCount(), 0);
            EXPECT_EQ(cast.getCount(), 3);
            EXPECT_FALSE(cast.isSaved());
            EXPECT_TRUE(cast.isLeftForRecovery());
            EXPECT_TRUE(QFileInfo::exists(liveFile));
        }
        EXPECT_TRUE(QFileInfo::exists(liveFile)) << "left for the recovery";
        QFile::remove(liveFile);
    }
}

// Records go only with their last graph, and only on the user's word:
// a graph that does not show a set (its records came after it was let go)
// leaves them alone, and a No given while another graph came to show them
// holds no more: they stay unsaved, to be asked about again.
TEST(GraphLettingGo, RecordsStayUnsavedWhileAGraphShowsThemOrNoneAsked)
{
    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    FakeDataDevice device = memoryDevice();
    SpectrumSet cast{"cast9", "Lu", "uW", &device, 0};
    TGraph shown, other;
    cast.addGraph(&shown);
    cast.removeGraph(&shown);
    cast.addFakeRecord(0, 8);
    ASSERT_EQ(cast.getGraphCount(), 0);
    cast.removeGraph(&other);
    EXPECT_EQ(cast.getCount(), 1);
    EXPECT_FALSE(cast.isSaved());
    EXPECT_TRUE(scripted.messages().empty());

    cast.addGraph(&shown);
    scripted.whileShown = [&](const ShownMessage&) { cast.addGraph(&other); };
    scripted.answer(ButtonNo);
    cast.removeGraph(&shown);
    scripted.whileShown = nullptr;
    EXPECT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(cast.getGraphCount(), 1);
    EXPECT_FALSE(shown.getDataSets()->contains(&cast));
    EXPECT_EQ(cast.getCount(), 1);
    EXPECT_FALSE(cast.isSaved()) << "asked again when the other graph lets it go";
    scripted.answer(ButtonNo);
    cast.removeGraph(&other);
    EXPECT_EQ(scripted.messages().size(), 2u);
    EXPECT_EQ(cast.getCount(), 0);
}

TEST_F(GraphIcon, ReplotsAndRefreshesItsWindow)
{
    struct Placed : IPlacedWindow {
        QRect placementGeometry() const override { return {}; }
        void setPlacementGeometry(const QRect&) override { }
        int placementState() const override { return 0; }
        void setPlacementState(int) override { }
        bool placementVisible() const override { return false; }
        void setPlacementVisible(bool) override { }
        QSize screenSize() const override { return {1000, 1000}; }
    };
    struct PlacedWindow : IItemForm, IGraphWindow {
        int replots = 0, updates = 0, actions = 0;
        Placed placed;
        QObject* getForm() override { return nullptr; }
        QObject* getMenuItems() override { return nullptr; }
        void setIcon(TLumIcon*) override { }
        TLumIcon* getIcon() const override { return nullptr; }
        void updateActions() override { ++actions; }
        void setStorageMode(int) override { }
        IPlacedWindow& placement() override { return placed; }
        QString caption() const override { return {}; }
        void setCaption(const QString&) override { }
        void closeWindow() override { }
        void replotAll() override { ++replots; }
        void updatePlot() override { ++updates; }
        void addDeviceMenu(TDevice*) override { }
        void removeDeviceMenu(TDevice*) override { }
    };
    auto* window = new PlacedWindow;
    graph->setItemForm(window);
    EXPECT_EQ(graph->graphWindow(), window);
    lu.addGraph(graph.get());
    const int replots = window->replots;
    EXPECT_GT(replots, 0);
    lu.addFakeRecord(0, 8);
    EXPECT_GT(window->updates, 0);
    graph->updateStatus();
    EXPECT_GT(window->actions, 0);
}
