// The data set: record sharing and freeing, format changes, the acquisition
// modes and limit, crop, delete, clear, and the cases where a record or a
// file could be lost.
#include "data/DataClasses.h"

#include "base/TimeFormats.h"
#include "data/DataDialogs.h"
#include "data/DataTestFixtures.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace lumora {
namespace {

using test::FakeDevice;
using test::RecordSpec;
using test::TestDataSet;
using test::TestRecord;

const TestRecord* processed(const TDataSet& set, int index)
{
    return static_cast<const TestRecord*>(set.getProcessedRecord(index));
}

class FakeGraph : public IGraph {
public:
    bool addDataSet(TDataSet*) override { return true; }
    bool removeDataSet(TDataSet*) override { return true; }
    TLetGo askBeforeLettingGo(TDataSet*) override { return TLetGo::Declined; }
    void refreshPlot() override { ++refreshes; }
    void setStorageMode(int mode) override { storageMode = mode; }
    void addLinesOfDataSets() override { }
    int refreshes = 0;
    int storageMode = 99;
};

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::cleanTempFolder();
        timeFormat().setTimeFormat(timeFormatMicrosoft);
        TDataSaveDialog::setPresenter({});
    }
    void TearDown() override { TDataSaveDialog::setPresenter({}); }

    int linesInFile(const QString& path, const char* start)
    {
        const QList<QByteArray> lines = test::readFile(path).split('\r');
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [start](const QByteArray& line) { return line.startsWith(start); }));
    }

    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    test::TempFolder out;
};

// --- Records and their arrays ------------------------------------------------------

TEST_F(DataSetTest, AxisArraysAreSharedOnlyWhenEveryElementIsEqual)
{
    TestDataSet set(QStringLiteral("file.raw"), QString(), nullptr);
    RecordSpec a;
    a.wavelengths = {400, 401, 402, 403, 404};
    a.values = {1, 2, 3, 4, 5};
    RecordSpec same = a;
    RecordSpec sampledAlike = a; // first, middle and last agree; the others do not
    sampledAlike.wavelengths = {400, 411, 402, 413, 404};
    set.addRecord(test::makeRecord(a));
    set.addRecord(test::makeRecord(same));
    EXPECT_EQ(processed(set, 0)->wavelengths, processed(set, 1)->wavelengths);
    set.addRecord(test::makeRecord(sampledAlike));
    // A different axis is a change of format: the earlier records go, and the
    // kept record keeps its own wavelengths.
    ASSERT_EQ(set.getCount(), 1);
    EXPECT_FLOAT_EQ(processed(set, 0)->wavelengths[1], 411.0f);
}

TEST_F(DataSetTest, SharedArraysAreFreedWithTheirLastRecord)
{
    TestDataSet set(QStringLiteral("file.raw"), QString(), nullptr);
    for (int i = 0; i < 3; ++i)
        set.addRecord(test::makeRecord());
    const float* shared = processed(set, 0)->wavelengths;
    ASSERT_EQ(processed(set, 2)->wavelengths, shared);
    set.deleteRecord(1);
    ASSERT_EQ(set.getCount(), 2);
    EXPECT_EQ(processed(set, 0)->wavelengths, shared);
    EXPECT_FLOAT_EQ(processed(set, 1)->wavelengths[2], 500.25f); // still alive
    set.deleteRecord(0);
    set.deleteRecord(0); // the sanitizer build checks it is freed once
    EXPECT_EQ(set.getCount(), 0);
    set.deleteRecord(0); // outside: nothing
}

TEST_F(DataSetTest, TypedGettersGiveZeroOutsideTheData)
{
    TestDataSet set(QStringLiteral("file.raw"), QString(), nullptr);
    set.addRecord(test::makeRecord());
    EXPECT_FLOAT_EQ(set.getFloat(0, set.valueField, 1), 5.0f);
    EXPECT_EQ(set.getFloat(0, set.valueField, 3), 0.0f); // beyond the point count
    EXPECT_EQ(set.getFloat(0, set.valueField, -1), 0.0f);
    EXPECT_EQ(set.getFloat(1, set.valueField, 0), 0.0f); // beyond the records
    EXPECT_EQ(set.getLongWord(0, set.intTimeField, 0), 64u);
    EXPECT_DOUBLE_EQ(set.getDouble(0, set.timeField, 0), 45000.5);
    RecordSpec empty;
    empty.wavelengths = {};
    empty.values = {};
    set.addRecord(test::makeRecord(empty));
    EXPECT_EQ(set.getFloat(0, set.valueField, 0), 0.0f); // null array
    EXPECT_EQ(set.getVariant(0, set.serialField, 0).toString(), QStringLiteral("NX0123"));
    EXPECT_EQ(set.getVariant(0, set.intTimeField, 0).toUInt(), 64u);
}

// --- Format changes -----------------------------------------------------------------

struct FormatChange {
    const char* what;
    std::function<void(RecordSpec&)> change;
    bool isChange;
};

int formatQuestions(const test::ScriptedDialogs& answers)
{
    return int(std::count_if(answers.messages().cbegin(), answers.messages().cend(),
        [](const test::ShownMessage& m) { return m.text.startsWith(QStringLiteral("Data from ")); }));
}

TEST_F(DataSetTest, FormatChangesAskInModesZeroAndOneOnly)
{
    const FormatChange changes[] = {
        {"point count",
            [](RecordSpec& s) {
                s.wavelengths = {1, 2};
                s.values = {1, 2};
            },
            true},
        {"serial text", [](RecordSpec& s) { s.serial = QStringLiteral("NX0999"); }, true},
        {"process level", [](RecordSpec& s) { s.process = 3; }, true},
        {"integration time (a column)", [](RecordSpec& s) { s.intTime = 1000; }, false},
    };
    const int modes[] = {acqStoreToFile, acqMemoryOnly, acqDisplayOnly, acqNoDevice};
    // A plain file where the save wants a folder: nothing can be written there.
    ASSERT_TRUE(test::writeFile(out.path() + QStringLiteral("/plain"), "x"));
    const QString unwritable = out.path() + QStringLiteral("/plain/run.dat");
    // Answered No; or Yes, the save failed and the dialog that came back was
    // cancelled: only memory holding the earlier records asks again (No then).
    for (const bool failingSave : {false, true}) {
        for (const FormatChange& change : changes) {
            for (const int mode : modes) {
                test::cleanTempFolder();
                test::ScriptedDialogs answers;
                test::DialogsGuard scoped(answers);
                const bool asks = change.isChange && (mode == acqStoreToFile || mode == acqMemoryOnly);
                const bool asksAgain = asks && failingSave && mode == acqMemoryOnly;
                if (asks && failingSave) {
                    answers.answer(ButtonYes);
                    answers.answer(ButtonOk); // the file could not be written
                }
                if (asks && (!failingSave || asksAgain))
                    answers.answer(ButtonNo);
                int shown = 0;
                TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
                    dialog.setNormal(true);
                    dialog.setTransposed(false);
                    dialog.setFileName(unwritable);
                    return ++shown == 1;
                });
                FakeDevice device;
                device.mode = mode;
                TestDataSet set(
                    QStringLiteral("NX0123"), QStringLiteral("A"), mode == acqNoDevice ? nullptr : &device);
                set.addRecord(test::makeRecord());
                EXPECT_TRUE(answers.messages().empty()); // never for the first record
                RecordSpec next;
                change.change(next);
                set.addRecord(test::makeRecord(next));
                const std::string what = std::string(change.what) + " mode " + std::to_string(mode)
                    + (failingSave ? ", failing save" : "");
                EXPECT_EQ(formatQuestions(answers), asksAgain ? 2 : asks ? 1 : 0) << what;
                EXPECT_EQ(shown, asks && failingSave ? 2 : 0) << what;
                EXPECT_EQ(answers.unusedAnswers(), 0u) << what;
                EXPECT_EQ(set.getCount(), change.isChange || mode == acqDisplayOnly ? 1 : 2) << what;
                if (asks) {
                    // What happens to the earlier records, as it is in each mode.
                    const QString fate = mode == acqStoreToFile
                        ? QStringLiteral(
                            "The earlier records stay in the live data file; the graphs and the data "
                            "window go on with the new format only.")
                        : QStringLiteral(
                            "Only the new format stays in memory: the earlier records are lost unless "
                            "they are saved now.");
                    EXPECT_EQ(answers.messages()[0].text,
                        QStringLiteral("Data from NX0123 has changed in format. \r") + fate
                            + QStringLiteral("  Save data so far?"));
                }
                if (mode == acqStoreToFile) { // the live file keeps both, with a header before each format
                    EXPECT_EQ(linesInFile(set.getDataFilePath(), "[Header]"), change.isChange ? 2 : 1)
                        << what;
                }
            }
        }
    }
}

// Answers as scripted, and lets a test act while each message is shown.
class ActingDialogs : public test::ScriptedDialogs {
public:
    std::function<void(const QString&)> whileShown;
    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override
    {
        if (whileShown)
            whileShown(text);
        return test::ScriptedDialogs::message(text, caption, buttons, icon);
    }
};

// Two sets answered together: the one whose file could not be written keeps
// its earlier records, and the question comes again for it alone.
TEST_F(DataSetTest, ASetWhoseSaveFailedKeepsItsEarlierRecordsWhileTheOtherIsSaved)
{
    ActingDialogs acting;
    test::DialogsGuard scoped(acting);
    FakeDevice device;
    device.mode = acqMemoryOnly;
    TestDataSet a(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    TestDataSet b(QStringLiteral("NX0123"), QStringLiteral("B"), &device);
    for (TestDataSet* set : {&a, &b}) {
        set->addRecord(test::makeRecord());
        set->addRecord(test::makeRecord());
    }
    // A folder stands under the name of B's file: it cannot be written.
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("runB.DAT")));
    int shown = 0;
    TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
        dialog.setNormal(true);
        dialog.setTransposed(false);
        dialog.setFileName(out.path() + QStringLiteral("/run.dat"));
        return ++shown == 1; // the dialog that comes back is cancelled
    });
    RecordSpec other;
    other.process = 5;
    std::vector<std::pair<int, int>> countsAsked; // a's and b's records at each question
    acting.whileShown = [&](const QString& text) {
        if (!text.startsWith(QStringLiteral("Data from ")))
            return;
        countsAsked.emplace_back(a.getCount(), b.getCount());
        if (countsAsked.size() == 1)
            b.addRecord(test::makeRecord(other)); // B changes while the question is open
    };
    acting.answer(ButtonYes); // save data so far?
    acting.answer(ButtonYes); // overwrite runB.DAT?
    acting.answer(ButtonOk);  // runB.DAT could not be written
    acting.answer(ButtonNo);  // save data so far? (asked again, for B)
    a.addRecord(test::makeRecord(other));

    EXPECT_EQ(shown, 2);
    EXPECT_EQ(acting.unusedAnswers(), 0u);
    ASSERT_EQ(countsAsked.size(), 2u);
    EXPECT_EQ(countsAsked[1], std::make_pair(1, 3)); // A saved and settled; B still holds its earlier two
    EXPECT_EQ(linesInFile(out.path() + QStringLiteral("/runA.DAT"), "45000.500000"), 2);
    EXPECT_EQ(a.getCount(), 1);
    EXPECT_EQ(b.getCount(), 1); // No let them go
}

// The save offered at a change of format asks about, and writes, the names a
// save computes (the channel suffix included), and removes no file before
// the save went through.
TEST_F(DataSetTest, FormatChangeSaveUsesTheSaveNamesAndDeletesNothingFirst)
{
    FakeDevice device;
    device.mode = acqMemoryOnly;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    set.addRecord(test::makeRecord());
    set.addRecord(test::makeRecord());
    const QString existing = out.path() + QStringLiteral("/runA.DAT");
    ASSERT_TRUE(test::writeFile(existing, "OLD\r"));

    bool rawEnabled = true;
    int shown = 0;
    TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
        rawEnabled = dialog.rawEnabled();
        dialog.setNormal(true);
        dialog.setTransposed(false);
        dialog.setFileName(out.path() + QStringLiteral("/run.dat"));
        return ++shown <= 2; // the third showing is cancelled
    });
    dialogs.answer(ButtonYes); // save data so far?
    dialogs.answer(ButtonYes); // overwrite runA.DAT? (the save then fails: disk full)
    dialogs.answer(ButtonOk);  // the system error
    dialogs.answer(ButtonNo);  // overwrite runA.DAT? (second showing)
    dialogs.answer(ButtonNo);  // save data so far? (asked again: nothing was written)

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &small);
    RecordSpec other;
    other.process = 5;
    set.addRecord(test::makeRecord(other));
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(rawEnabled);
    EXPECT_EQ(shown, 3);
    ASSERT_GE(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].text,
        QStringLiteral("File \"") + existing + QStringLiteral("\" exists. Overwrite?"));
    EXPECT_EQ(test::readFile(existing), QByteArray("OLD\r"));
    EXPECT_EQ(formatQuestions(dialogs), 2);
    EXPECT_EQ(dialogs.unusedAnswers(), 0u);
    EXPECT_EQ(set.getCount(), 1); // the user cancelled, then let the old format go
}

TEST_F(DataSetTest, MemoryOnlySetStaysUnsavedForTheRecordKeptAfterASave)
{
    FakeDevice device;
    device.mode = acqMemoryOnly;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    set.addRecord(test::makeRecord());
    TDataSaveDialog::setPresenter([&](TDataSaveDialog& dialog) {
        dialog.setNormal(true);
        dialog.setTransposed(false);
        dialog.setFileName(out.path() + QStringLiteral("/keep.dat"));
        return true;
    });
    dialogs.answer(ButtonYes);
    RecordSpec other;
    other.process = 5;
    set.addRecord(test::makeRecord(other));
    EXPECT_TRUE(QFileInfo::exists(out.path() + QStringLiteral("/keepA.DAT")));
    EXPECT_EQ(set.getCount(), 1);
    EXPECT_FALSE(set.isSaved());
}

// Deletes the set while the user is being asked.
class DeletingDialogs : public test::ScriptedDialogs {
public:
    TDataSet* victim = nullptr;
    int message(const QString& text, const QString& caption, int buttons, MessageIcon icon) override
    {
        delete victim;
        victim = nullptr;
        return test::ScriptedDialogs::message(text, caption, buttons, icon);
    }
};

TEST_F(DataSetTest, ASetDeletedDuringTheQuestionIsNotTouchedAgain)
{
    DeletingDialogs deleting;
    test::DialogsGuard scoped(deleting);
    deleting.answer(ButtonNo);
    FakeDevice device;
    auto* set = new TestDataSet(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    deleting.victim = set;
    set->addRecord(test::makeRecord());
    RecordSpec other;
    other.process = 4;
    set->addRecord(test::makeRecord(other)); // the sanitizer build catches any use after the delete
    EXPECT_EQ(deleting.victim, nullptr);
}

// --- Limits and modes ----------------------------------------------------------------

TEST_F(DataSetTest, LimitTrimsMemoryButTheLiveFileKeepsEveryLine)
{
    FakeDevice device;
    device.limit = 3;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    for (int i = 0; i < 5; ++i) {
        RecordSpec spec;
        spec.intTime = static_cast<uint32_t>(i + 1);
        set.addRecord(test::makeRecord(spec));
    }
    ASSERT_EQ(set.getCount(), 3);
    EXPECT_EQ(processed(set, 0)->intTime, 3u);
    EXPECT_TRUE(set.isRolling());
    EXPECT_EQ(linesInFile(set.getDataFilePath(), "45000.500000"), 5);
    set.deleteRange(0, 0); // refused while rolling
    set.crop(set.timeField, 0, 0);
    EXPECT_EQ(set.getCount(), 3);
}

TEST_F(DataSetTest, DisplayOnlyKeepsTheNewestRecord)
{
    FakeDevice device;
    device.mode = acqDisplayOnly;
    device.limit = 100;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    for (int i = 0; i < 4; ++i) {
        RecordSpec spec;
        spec.intTime = static_cast<uint32_t>(i);
        set.addRecord(test::makeRecord(spec));
    }
    ASSERT_EQ(set.getCount(), 1);
    EXPECT_EQ(processed(set, 0)->intTime, 3u);
    EXPECT_FALSE(QFileInfo::exists(set.getDataFilePath()));
}

// --- Crop and delete ----------------------------------------------------------------------

TEST_F(DataSetTest, ArrayCropFillsMissingElementsAndKeepsSharing)
{
    TestDataSet set(QStringLiteral("file.raw"), QString(), nullptr);
    RecordSpec spec;
    spec.wavelengths.clear();
    spec.values.clear();
    for (int i = 0; i < 15; ++i) {
        spec.wavelengths.push_back(400.0f + static_cast<float>(i));
        spec.values.push_back(static_cast<float>(i));
    }
    set.addRecord(test::makeRecord(spec));
    set.addRecord(test::makeRecord(spec));
    set.crop(set.wavelengthField, 10, 19);
    ASSERT_EQ(set.getPointCountAt(0), 10);
    EXPECT_FLOAT_EQ(processed(set, 0)->wavelengths[0], 410.0f);
    EXPECT_FLOAT_EQ(processed(set, 0)->values[4], 28.0f);
    for (int k = 5; k < 10; ++k)
        EXPECT_FLOAT_EQ(processed(set, 1)->values[k], -1.0f);
    EXPECT_EQ(processed(set, 0)->wavelengths, processed(set, 1)->wavelengths);

    set.crop(set.wavelengthField, 0, 40000); // too many elements: refused
    EXPECT_EQ(set.getPointCountAt(0), 10);
}

TEST_F(DataSetTest, ScalarCropKeepsTheRangeEvenWhenItRunsPastTheEnd)
{
    TestDataSet set(QStringLiteral("file.raw"), QString(), nullptr);
    for (int i = 0; i < 10; ++i) {
        RecordSpec spec;
        spec.intTime = static_cast<uint32_t>(i);
        set.addRecord(test::makeRecord(spec));
    }
    set.crop(set.timeField, 5, 20);
    ASSERT_EQ(set.getCount(), 5);
    EXPECT_EQ(processed(set, 0)->intTime, 5u);
    EXPECT_TRUE(set.isModified());
    set.deleteRange(-5, 100);
    EXPECT_EQ(set.getCount(), 0);
}

// --- Files that must survive -------------------------------------------------------------

TEST_F(DataSetTest, ClearLeavesFilesThisSetDidNotWrite)
{
    // A replayed file's name in the temporary folder is another set's live file.
    const QString othersLive = TDataSet::tempFolder() + QStringLiteral("NX0123A.DAT");
    ASSERT_TRUE(test::writeFile(othersLive, "LIVE\r"));
    {
        TestDataSet fileSet(QStringLiteral("/cruise/NX0123A.DAT"), QStringLiteral("A"), nullptr);
        ASSERT_EQ(fileSet.getDataFilePath(), othersLive);
        fileSet.addRecord(test::makeRecord());
        fileSet.clear();
        EXPECT_EQ(test::readFile(othersLive), QByteArray("LIVE\r"));
    }
    EXPECT_EQ(test::readFile(othersLive), QByteArray("LIVE\r")); // nor on destruction

    // A live set that appended to a file already there did not write it.
    FakeDevice device;
    {
        TestDataSet live(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        live.addRecord(test::makeRecord());
        live.clear();
        EXPECT_TRUE(test::readFile(othersLive).startsWith("LIVE\r[Header]"));
    }
    EXPECT_TRUE(QFileInfo::exists(othersLive));

    // Its own live file goes with clear.
    QFile::remove(othersLive);
    TestDataSet own(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    own.addRecord(test::makeRecord());
    ASSERT_TRUE(QFileInfo::exists(own.getDataFilePath()));
    own.clear();
    EXPECT_FALSE(QFileInfo::exists(own.getDataFilePath()));
}

TEST_F(DataSetTest, DeletingRecordsRewritesOnlyAFileThatHoldsExactlyThem)
{
    FakeDevice device;
    const QString live = TDataSet::tempFolder() + QStringLiteral("NX0123A.DAT");
    {
        // Its own file, holding exactly its records: rewritten.
        TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        set.addRecord(test::makeRecord());
        set.addRecord(test::makeRecord());
        set.deleteRange(1, 1);
        EXPECT_EQ(linesInFile(live, "45000.500000"), 1);
        EXPECT_TRUE(set.isModified());
        set.clear();
    }
    {
        // A file that held lines before the set started: left alone.
        ASSERT_TRUE(test::writeFile(live, "EARLIER\r"));
        TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        set.addRecord(test::makeRecord());
        set.addRecord(test::makeRecord());
        set.deleteRange(0, 0);
        EXPECT_TRUE(test::readFile(live).startsWith("EARLIER\r"));
        EXPECT_EQ(linesInFile(live, "45000.500000"), 2);
        EXPECT_TRUE(set.isModified());
    }
    QFile::remove(live);
    {
        // After a change of format the file holds the old format too: left alone.
        dialogs.answer(ButtonNo);
        TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        set.addRecord(test::makeRecord());
        RecordSpec other;
        other.process = 4;
        set.addRecord(test::makeRecord(other));
        set.addRecord(test::makeRecord(other));
        set.deleteRange(1, 1);
        EXPECT_EQ(linesInFile(live, "[Header]"), 2);
        EXPECT_EQ(linesInFile(live, "45000.500000"), 3);
        set.clear();
    }
    {
        // Saved to the user's file: that file is never rewritten.
        TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        set.addRecord(test::makeRecord());
        set.addRecord(test::makeRecord());
        ASSERT_TRUE(set.save(out.path() + QStringLiteral("/mine.dat"), true, false, ',', 0, 0, 1));
        const QByteArray before = test::readFile(set.getDataFilePath());
        set.deleteRange(0, 0);
        set.reprocess();
        EXPECT_EQ(test::readFile(set.getDataFilePath()), before);
        EXPECT_TRUE(set.isModified());
    }
}

TEST_F(DataSetTest, SerialNumbersBecomeSafeFileNames)
{
    FakeDevice device;
    TestDataSet set(QStringLiteral("../x/NX:01*?"), QStringLiteral("A"), &device);
    EXPECT_EQ(QFileInfo(set.getDataFilePath()).path() + QLatin1Char('/'), TDataSet::tempFolder());
    EXPECT_EQ(QFileInfo(set.getDataFilePath()).fileName(), QStringLiteral("__x_NX_01__A.DAT"));
    EXPECT_EQ(TDataSet::safeFileNamePart(QStringLiteral("a\tb<c>d|e\"f")), QStringLiteral("a_b_c_d_e_f"));
}

// --- Names, graphs and notifications ---------------------------------------------------------

TEST_F(DataSetTest, NamesAndPaths)
{
    TestDataSet perChannel(QStringLiteral("/d/NX0123A.DAT"), QStringLiteral("A"), nullptr, 1, true);
    EXPECT_EQ(perChannel.getName(), QStringLiteral("NX0123A.DAT-->2"));
    EXPECT_EQ(perChannel.getBaseName(), QStringLiteral("NX0123"));
    EXPECT_EQ(perChannel.getDataFilePath(), TDataSet::tempFolder() + QStringLiteral("NX0123A.DAT"));
    TestDataSet raw(QStringLiteral("/d/cast.raw"), QStringLiteral("A"), nullptr);
    EXPECT_EQ(raw.getDataFilePath(), QStringLiteral("/d/castA.DAT")); // a raw file keeps its folder
    EXPECT_TRUE(raw.isSaved());
    FakeDevice device;
    TestDataSet live(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    EXPECT_TRUE(live.isSaved()); // born empty
    live.addRecord(test::makeRecord());
    EXPECT_FALSE(live.isSaved());
    FakeDevice reader;
    reader.fileReader = true;
    TestDataSet replayed(QStringLiteral("/d/x.raw"), QStringLiteral("A"), &reader);
    EXPECT_EQ(replayed.getDevice(), nullptr);
}

TEST_F(DataSetTest, GraphsAreToldAndTheLastOneToLeaveEndsAFileSet)
{
    FakeGraph graph;
    FakeDevice device;
    TestDataSet live(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    live.addGraph(&graph);
    live.addGraph(&graph);
    EXPECT_EQ(live.getGraphCount(), 1);
    EXPECT_EQ(graph.storageMode, acqStoreToFile);
    live.addRecord(test::makeRecord());
    EXPECT_EQ(graph.refreshes, 1);
    live.removeGraph(&graph);
    EXPECT_EQ(live.getCount(), 0); // a device's set is cleared

    TDataCollection all(TDataCollection::Ownership::OwnsAll);
    dataCollection = &all;
    auto* fileSet = new TestDataSet(QStringLiteral("/d/a.DAT"), QStringLiteral("A"), nullptr);
    all.add(fileSet);
    fileSet->addGraph(&graph);
    EXPECT_EQ(graph.storageMode, -1);
    fileSet->removeGraph(&graph); // a file set is deleted
    EXPECT_EQ(all.count(), 0);
    dataCollection = nullptr;
}

TEST_F(DataSetTest, ValueArraysForTheChart)
{
    TestDataSet set(QStringLiteral("file.raw"), QString(), nullptr);
    for (int i = 0; i < 4; ++i) {
        RecordSpec spec;
        spec.intTime = static_cast<uint32_t>(10 * i);
        set.addRecord(test::makeRecord(spec));
    }
    const QVariantList* times = set.getValueArray(set.intTimeField, nullptr, nullptr, 0);
    ASSERT_NE(times, nullptr);
    ASSERT_EQ(times->size(), 4);
    EXPECT_EQ(times->at(3).toUInt(), 30u);
    const QVariantList* column = set.getValueArray(set.valueField, nullptr, set.wavelengthField, 1);
    ASSERT_NE(column, nullptr);
    EXPECT_NE(column, times); // the x and y arrays of one series at once
    EXPECT_FLOAT_EQ(column->at(2).toFloat(), 5.0f);
    EXPECT_EQ(set.getValueArray(set.valueField, nullptr, set.wavelengthField, 3), nullptr);
    const QVariantList* spectrum = set.getValueArray(set.valueField, set.wavelengthField, set.timeField, 2);
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->size(), 3);
    EXPECT_EQ(set.getValueArray(set.valueField, set.intTimeField, set.timeField, 2), nullptr);
}

} // namespace
} // namespace lumora
