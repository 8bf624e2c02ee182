// Data-set lists: what each kind of list deletes, lookup, save-all and the
// question before data are discarded.
#include "data/DataClasses.h"

#include "data/DataDialogs.h"
#include "data/DataTestFixtures.h"
#include "support/ScriptedDialogs.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace lumora {
namespace {

using test::FakeDevice;
using test::TestDataSet;

// Counts CountedSet destructions; SetUp resets it so each test counts only its own deletions.
int destroyed = 0;

class CountedSet : public TestDataSet {
public:
    using TestDataSet::TestDataSet;
    ~CountedSet() override { ++destroyed; }
};

// A graph that accepts every set and declines every question before letting go, counting only the
// calls that add lines.
class NullGraph : public IGraph {
public:
    bool addDataSet(TDataSet*) override { return true; }
    bool removeDataSet(TDataSet*) override { return true; }
    TLetGo askBeforeLettingGo(TDataSet*) override { return TLetGo::Declined; }
    void refreshPlot() override { }
    void setStorageMode(int) override { }
    void addLinesOfDataSets() override { ++lineCalls; }
    int lineCalls = 0;
};

class DataCollectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cleanTempFolder();
        destroyed = 0;
        // dataCollection is the global list other code consults; it points at this fixture's list
        // during the test and is nulled in TearDown.
        dataCollection = &all;
        // Stands in for the save dialog: records the file name shown, then takes the next queued
        // choice; an empty queue or an empty choice cancels, and any other choice saves normal,
        // untransposed output under that name.
        TDataSaveDialog::setPresenter([this](TDataSaveDialog& dialog) {
            shownNames << dialog.fileName();
            if (choices.empty())
                return false;
            const QString choice = choices.front();
            choices.erase(choices.begin());
            if (choice.isEmpty())
                return false; // cancelled
            dialog.setNormal(true);
            dialog.setTransposed(false);
            dialog.setFileName(choice);
            return true;
        });
    }
    void TearDown() override
    {
        TDataSaveDialog::setPresenter({});
        // all owns its sets, so clearing here deletes every set a test left behind.
        all.clear();
        dataCollection = nullptr;
    }

    // The set joins all before its records are added; each record is a default makeRecord, so
    // records is simply how many identical records it gets.
    CountedSet* makeSet(const QString& source, const QString& suffix, IDataDevice* device, int records = 1)
    {
        auto* set = new CountedSet(source, suffix, device);
        all.add(set);
        for (int i = 0; i < records; ++i)
            set->addRecord(test::makeRecord());
        return set;
    }

    TDataCollection all{TDataCollection::Ownership::OwnsAll};
    test::ScriptedDialogs dialogs;
    // Members are built in order and destroyed in reverse, so guard, which refers to dialogs, is
    // torn down before it.
    test::DialogsGuard guard{dialogs};
    test::TempFolder out;
    std::vector<QString> choices; // one per showing of the save dialog; empty = cancel
    QStringList shownNames;
};

TEST_F(DataCollectionTest, EachKindOfListDeletesWhatItOwns)
{
    NullGraph graph;
    CountedSet* shown = makeSet(QStringLiteral("/d/a.DAT"), QStringLiteral("A"), nullptr, 0);
    makeSet(QStringLiteral("/d/b.DAT"), QStringLiteral("A"), nullptr, 0);
    shown->addGraph(&graph);
    {
        // A References list deletes nothing, neither on clear nor on destruction.
        TDataCollection references(TDataCollection::Ownership::References);
        references.assign(&all);
        references.clear();
        EXPECT_EQ(destroyed, 0);
        references.assign(&all);
    } // destroyed: deletes nothing either
    EXPECT_EQ(destroyed, 0);
    {
        TDataCollection iconList(TDataCollection::Ownership::IconList);
        iconList.assign(&all);
        iconList.clear(); // deletes only the set that no graph shows
        EXPECT_EQ(destroyed, 1);
        // Deleting through the icon list also takes the set out of all, leaving only the one a
        // graph shows.
        EXPECT_EQ(all.count(), 1);
        EXPECT_EQ(all.at(0), shown);
    }
    for (int i = 0; i < 4; ++i)
        makeSet(QStringLiteral("/d/x.DAT"), QStringLiteral("A"), nullptr, 0);
    all.clear();
    EXPECT_EQ(destroyed, 6); // five more, each once
}

TEST_F(DataCollectionTest, Lookup)
{
    FakeDevice device;
    // The last argument of makeSet is a record count: the first set is empty and the second holds
    // one record, and both are on channel 0.
    TDataSet* first = makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device, 0);
    TDataSet* second = makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device, 1);
    EXPECT_EQ(all.find(QStringLiteral("NX0123"), QStringLiteral("nx0123"), 0), second);  // from the last
    EXPECT_EQ(all.find(QStringLiteral("nx0123"), QStringLiteral("NX0123"), 0), nullptr); // source exactly
    // With both sets on channel 0, the second argument selects among matches in list order: 0 the
    // first, 1 the second, 2 none.
    EXPECT_EQ(all.findBySource(QStringLiteral("NX0123"), 0), first);
    EXPECT_EQ(all.findBySource(QStringLiteral("NX0123"), 1), second);
    EXPECT_EQ(all.findBySource(QStringLiteral("NX0123"), 2), nullptr);
    EXPECT_EQ(all.findByName(QStringLiteral("NX0123")), first);
    // Only the second set holds a record, and that alone makes the list unsaved.
    EXPECT_TRUE(all.hasUnsavedData());
    EXPECT_FALSE(all.hasRawCapture());
}

TEST_F(DataCollectionTest, SaveAllAsksOncePerBaseNameAndWritesEveryChannel)
{
    FakeDevice device;
    device.port = true;
    makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    makeSet(QStringLiteral("nx0123"), QStringLiteral("B"), &device); // the same base name in other letters
    choices = {out.filePath("trial.dat")};
    // Trace: NX0123 and nx0123 match without regard to case, so one dialog shows; trial.dat loses
    // its extension and each set appends its suffix letter and .DAT, giving trialA.DAT and
    // trialB.DAT, while the device saves its raw capture as trial.raw.
    EXPECT_TRUE(all.save(false));
    EXPECT_EQ(shownNames, QStringList({"NX0123"}));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("trialA.DAT")));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("trialB.DAT")));
    EXPECT_EQ(device.savedRawAs, QStringList({out.filePath("trial.raw")}));
    EXPECT_FALSE(all.hasUnsavedData());
}

TEST_F(DataCollectionTest, DottedNamesWriteTheFilesThatWereChecked)
{
    for (const char* stem : {"cast.01", "2024.05.01"}) {
        SCOPED_TRACE(stem);
        FakeDevice device;
        device.port = true;
        makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        makeSet(QStringLiteral("NX0123"), QStringLiteral("B"), &device);
        // What the part before the last dot would name: not to be touched.
        const QString cut = QString::fromLatin1(stem).section(QLatin1Char('.'), 0, -2);
        ASSERT_TRUE(test::writeFile(out.filePath(cut + "A.DAT"), "OLD"));
        choices = {out.filePath(QString::fromLatin1(stem) + ".dat")};
        EXPECT_TRUE(all.save(false));
        EXPECT_TRUE(dialogs.messages().empty()); // nothing of that name exists
        EXPECT_EQ(test::readFile(out.filePath(cut + "A.DAT")), QByteArray("OLD"));
        EXPECT_TRUE(QFileInfo::exists(out.filePath(QString::fromLatin1(stem) + "A.DAT")));
        EXPECT_TRUE(QFileInfo::exists(out.filePath(QString::fromLatin1(stem) + "B.DAT")));
        EXPECT_EQ(device.savedRawAs, QStringList({out.filePath(QString::fromLatin1(stem) + ".raw")}));
        // Clearing inside the loop deletes this round's sets before their device goes out of
        // scope.
        all.clear();
    }
}

TEST_F(DataCollectionTest, ChoosingAChannelFileCutsItsSuffix)
{
    FakeDevice device;
    makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    makeSet(QStringLiteral("NX0123"), QStringLiteral("B"), &device);
    ASSERT_TRUE(test::writeFile(out.filePath("NX0123A.DAT"), "OLD"));
    // Worked: NX0123A.DAT loses .DAT and then its trailing A, the set's own suffix, so the base is
    // NX0123; NX0123A.DAT exists, hence the single question, and Yes overwrites it.
    choices = {out.filePath("NX0123A.DAT")};
    dialogs.answer(ButtonYes);
    EXPECT_TRUE(all.save(false));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
        QStringLiteral("Files with the base name of \"") + out.filePath("NX0123")
            + QStringLiteral("\" exist. Overwrite?"));
    EXPECT_NE(test::readFile(out.filePath("NX0123A.DAT")), QByteArray("OLD"));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("NX0123B.DAT")));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("NX0123AA.DAT")));
}

TEST_F(DataCollectionTest, NoShowsTheDialogAgainAndCancelStopsEverything)
{
    FakeDevice device;
    makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    makeSet(QStringLiteral("NX0456"), QStringLiteral("A"), &device);
    ASSERT_TRUE(test::writeFile(out.filePath("oneA.DAT"), "OLD"));
    // Trace: NX0123's dialog gets one.dat; oneA.DAT exists, and No shows the dialog again with
    // one.dat; the same name brings the question again, and Cancel ends the whole save, so NX0456
    // never gets a dialog and the empty third choice is never used.
    choices = {out.filePath("one.dat"), out.filePath("one.dat"), QString()};
    dialogs.answer(ButtonNo);
    dialogs.answer(ButtonCancel);
    EXPECT_FALSE(all.save(false));
    EXPECT_EQ(shownNames, QStringList({"NX0123", out.filePath("one.dat")})); // again with the name chosen
    EXPECT_EQ(test::readFile(out.filePath("oneA.DAT")), QByteArray("OLD"));
    EXPECT_TRUE(all.hasUnsavedData());
}

TEST_F(DataCollectionTest, OneBaseNameOfTwoDevicesGetsADialogEach)
{
    // One base name on two devices still gives a dialog per device, and each set's file follows
    // its own choice.
    FakeDevice first;
    FakeDevice second;
    makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &first);
    makeSet(QStringLiteral("NX0123"), QStringLiteral("B"), &second);
    choices = {out.filePath("first.dat"), out.filePath("second.dat")};
    EXPECT_TRUE(all.save(false));
    EXPECT_EQ(shownNames.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(out.filePath("firstA.DAT")));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("secondB.DAT")));
    EXPECT_FALSE(all.hasUnsavedData());
}

TEST_F(DataCollectionTest, PromptSaveWithNothingUnsavedClearsAndRestartsCaptures)
{
    FakeDevice device;
    device.port = true;
    device.serial = QString();
    // The file set holds two records and the live set none; with nothing unsaved, promptSave asks
    // nothing, empties both and restarts the device's raw capture once.
    CountedSet* set = makeSet(QStringLiteral("/d/file.DAT"), QStringLiteral("A"), nullptr, 2);
    CountedSet* live = makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device, 0);
    EXPECT_TRUE(all.promptSave());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(set->getCount(), 0);
    EXPECT_EQ(live->getCount(), 0);
    EXPECT_EQ(device.startedRaw, QStringList({"Nereon"}));
}

TEST_F(DataCollectionTest, PromptSaveKeepsEverythingWhenTheSaveFails)
{
    FakeDevice device;
    CountedSet* live = makeSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device, 2);
    const QString liveFile = live->getDataFilePath();
    // A plain file named blocker makes blocker/sub a folder that cannot be created, so the save
    // that follows Yes fails.
    ASSERT_TRUE(test::writeFile(out.filePath("blocker"), "x"));
    choices = {out.filePath("blocker/sub/x.dat")}; // cannot be written
    dialogs.answer(ButtonYes);
    // On failure promptSave returns false and keeps the records, the set's temporary data file and
    // its unsaved state.
    EXPECT_FALSE(all.promptSave());
    EXPECT_EQ(live->getCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(liveFile));
    EXPECT_FALSE(live->isSaved());

    // Cancel keeps everything too, and so does Escape.
    dialogs.answer(ButtonCancel);
    EXPECT_FALSE(all.promptSave());
    EXPECT_EQ(live->getCount(), 2);
    dialogs.answerEscape();
    EXPECT_FALSE(all.promptSave());
    EXPECT_EQ(live->getCount(), 2);
}

TEST_F(DataCollectionTest, AddToGraphAddsEverySetThenTheirLines)
{
    NullGraph graph;
    TDataSet* a = makeSet(QStringLiteral("/d/a.DAT"), QStringLiteral("A"), nullptr, 0);
    TDataSet* b = makeSet(QStringLiteral("/d/b.DAT"), QStringLiteral("A"), nullptr, 0);
    TDataCollection list(TDataCollection::Ownership::References);
    list.add(a);
    list.add(b);
    // Adding a set that is already in the list is ignored.
    list.add(a);
    EXPECT_EQ(list.count(), 2);
    // Each set gets the graph once, then the lines are added in a single call for the whole list.
    list.addToGraph(&graph);
    EXPECT_EQ(a->getGraphCount(), 1);
    EXPECT_EQ(b->getGraphCount(), 1);
    EXPECT_EQ(graph.lineCalls, 1);
}

} // namespace
} // namespace lumora
