// Processed data files: the two layouts byte for byte, the time tags, the live
// file, saving and what a failed save leaves behind.
#include "data/DataClasses.h"

#include "base/TimeFormats.h"
#include "data/DataTestFixtures.h"
#include "support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {
namespace {

using test::FakeDevice;
using test::RecordSpec;
using test::TestDataSet;

// The macro must expand to a string literal, since it is joined to "/" at compile time; the result
// is the folder that holds the reference files.
QString expectedFile(const char* name)
{
    return QStringLiteral(LUMORA_TEST_DATA_DIR "/") + QString::fromLatin1(name);
}

// The first record keeps every default of RecordSpec. The second carries a note with both CR and
// LF inside it and a value as large as 1e6. The third has the largest 32-bit unsigned integration
// time, an empty note and values such as 2.675 and 1.005, whose decimal rounding is delicate.
std::vector<RecordSpec> threeRecords()
{
    RecordSpec a;
    RecordSpec b;
    b.time = 45000.75;
    b.temperature = -1.5f;
    b.intTime = 128;
    b.note = QStringLiteral("two\rlines\nhere");
    b.values = {3.25f, -0.5f, 1e6f};
    RecordSpec c;
    c.time = 45001.0;
    c.temperature = 0.005f;
    c.intTime = 4294967295u;
    c.note = QString();
    c.values = {2.675f, 1.005f, 123456.5f};
    return {a, b, c};
}

void addThree(TDataSet& set)
{
    for (const RecordSpec& spec : threeRecords())
        set.addRecord(test::makeRecord(spec));
}

class DataFiles : public ::testing::Test {
protected:
    // The temporary folder is emptied first because a live set appends to a file already standing
    // under its name, which would change every byte count below.
    void SetUp() override
    {
        test::cleanTempFolder();
        // The time format is global state, so both SetUp and TearDown put it back to the Microsoft
        // tag; a test that switches tags cannot leak that choice into the next test.
        timeFormat().setTimeFormat(timeFormatMicrosoft);
        ASSERT_TRUE(out.isValid());
    }
    void TearDown() override { timeFormat().setTimeFormat(timeFormatMicrosoft); }

    // Members are built in declaration order and destroyed in reverse. The guard therefore starts
    // after the dialogs it points at and ends before them.
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    test::TempFolder out;
};

TEST_F(DataFiles, NormalAndTransposedFilesMatchTheExpectedBytes)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    addThree(set);
    ASSERT_EQ(set.getCount(), 3);

    // Both layouts are saved to "three.dat"; the extension is cut and the channel letter added,
    // giving threeA.DAT and threeA.DTT. The last three arguments are the column limit (0, one
    // block), the first record (0) and the last record (2).
    ASSERT_TRUE(set.save(out.filePath("three.dat"), true, true, ',', 0, 0, 2));
    EXPECT_EQ(test::readFile(out.filePath("threeA.DAT")).toStdString(),
        test::readFile(expectedFile("three_records.DAT")).toStdString());
    EXPECT_EQ(test::readFile(out.filePath("threeA.DTT")).toStdString(),
        test::readFile(expectedFile("three_records.DTT")).toStdString());

    // Unlike save, writeTransposed writes to exactly the name it is given, with a tab separator
    // and at most three columns per block.
    ASSERT_TRUE(set.writeTransposed(out.filePath("tab.DTT"), '\t', 3, 0, 2));
    EXPECT_EQ(test::readFile(out.filePath("tab.DTT")).toStdString(),
        test::readFile(expectedFile("three_records_tab3.DTT")).toStdString());
    // Any failed write would have shown a message, so an empty list means every file went through.
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(DataFiles, TransposedBlocksFollowTheColumnLimit)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    for (int i = 0; i < 9; ++i)
        set.addRecord(test::makeRecord());
    // The lambda counts "[Transposed Data]" headers, one per block. The search restarts one byte
    // past each hit, so each header is counted once.
    auto blocks = [&](int maxColumns, int to) {
        const std::string text = set.transposedText(',', maxColumns, 0, to);
        int n = 0;
        for (size_t at = text.find("[Transposed Data]"); at != std::string::npos;
             at = text.find("[Transposed Data]", at + 1))
            ++n;
        return n;
    };
    // With nine records and a limit of 0 everything goes in one block. Limits 1 and 2 both give
    // one record per block, so 9 blocks. A limit of 5 holds 4 records per block: 4 + 4 + 1 makes 3
    // blocks.
    EXPECT_EQ(blocks(0, 8), 1);
    EXPECT_EQ(blocks(1, 8), 9);
    EXPECT_EQ(blocks(2, 8), 9);
    EXPECT_EQ(blocks(5, 8), 3); // 4 records per block
    // With to = count - 2 the newest record is in no block.
    const std::string text = set.transposedText(',', 0, 0, 7);
    // Rows end in CR, so the Time row is found by the CR before it and is cut at the next CR.
    const size_t timeRow = text.find("\rTime,");
    const std::string row = text.substr(timeRow + 1, text.find('\r', timeRow + 1) - timeRow - 1);
    // Eight commas mean eight values after the label, records 0 to 7; record 8 lies past `to` and
    // is missing.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 8);
}

TEST_F(DataFiles, EmptySetWritesNoNormalFileAndAnEmptyTransposedFile)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    // A last index of -1 on an empty set still counts as a successful save.
    ASSERT_TRUE(set.save(out.filePath("empty.dat"), true, true, ',', 0, 0, -1));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("emptyA.DAT")));
    ASSERT_TRUE(QFileInfo::exists(out.filePath("emptyA.DTT")));
    EXPECT_EQ(QFileInfo(out.filePath("emptyA.DTT")).size(), 0);
}

// Each time tag as the data file writes the time of noon, 1 January 1970.
TEST_F(DataFiles, TimeIsWrittenInEveryTimeFormat)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    RecordSpec spec;
    // In the Microsoft day count, 25569 is 1 January 1970 and the .5 is noon.
    spec.time = 25569.5;
    set.addRecord(test::makeRecord(spec));
    // This pattern is used by the string tag when writing and by every tag except unconverted when
    // displaying.
    timeFormat().setDefaultTimeString(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    const struct {
        int16_t tag;
        const char* text;
    } cases[] = {
        {timeFormatMatlab, "719529.500000"},
        {timeFormatSpss, "12219422400"}, // (25569.5 + 115859) days in seconds
        {timeFormatMicrosoft, "25569.500000"},
        {timeFormatIgor, "2082888000"}, // (25569.5 - 1462) days in seconds
        {timeFormatSas, "315662400"},   // (25569.5 - 21916) days in seconds
        {timeFormatC, "43200"}, {timeFormatString, "1970-01-01 12:00:00"},
        {timeFormatUnconverted, "25569.5"}, // the field's own "%lg"
    };
    for (const auto& c : cases) {
        timeFormat().setTimeFormat(c.tag);
        // The last argument picks the file form (true) or the grid form (false). For example, SAS
        // gives (25569.5 - 21916) × 86400 = 3653.5 × 86400 = 315662400, and C gives 0.5 × 86400 =
        // 43200.
        EXPECT_EQ(set.formatValue(0, set.timeField, 0, true), QString::fromLatin1(c.text)) << c.tag;
        // The grid shows the display form whatever the tag, except unconverted.
        const QString shown = set.formatValue(0, set.timeField, 0, false);
        EXPECT_EQ(shown,
            c.tag == timeFormatUnconverted ? QStringLiteral("25569.5")
                                           : QStringLiteral("1970-01-01 12:00:00"))
            << c.tag;
    }
    timeFormat().setTimeFormat(timeFormatC);
    // The record line uses the same file form as formatValue, with the time as the first column.
    EXPECT_NE(set.recordLineText(0).find("43200,"), std::string::npos);
    // The header names the tag in use, so a reader knows how the time column was written.
    EXPECT_NE(set.headerText(0, true).find("Time Format=1970\r"), std::string::npos);
    // The default time string is global too, so it is cleared before the next test.
    timeFormat().setDefaultTimeString(QString());
}

TEST_F(DataFiles, ValueTextsByType)
{
    TestDataSet set(QStringLiteral("/in/NX0123A.DAT"), QStringLiteral("A"), nullptr);
    set.addRecord(test::makeRecord());
    const TDataFormat* channel = set.getFormats()->findFormat(QStringLiteral("Channel"));
    EXPECT_EQ(set.formatValue(0, channel, 0, true), QStringLiteral("A")); // the letter, not its code
    EXPECT_EQ(set.formatValue(0, set.intTimeField, 0, true), QStringLiteral("64"));
    RecordSpec unknownLevel;
    // A process change is a change of format. With no device the earlier record is dropped without
    // a question, so index 0 below is this new record.
    unknownLevel.process = -1; // an unknown level is written as the files always held it
    set.addRecord(test::makeRecord(unknownLevel));
    // The -1 comes back as 65535, the 16-bit value with every bit set.
    EXPECT_NE(set.headerText(0, true).find("Process=65535\r"), std::string::npos);
    EXPECT_EQ(set.formatValue(0, set.valueField, 1, true), QStringLiteral("5"));
    // Out-of-range reads give text instead of failing: "0" past the point count, and an empty
    // string past the records.
    EXPECT_EQ(set.formatValue(0, set.valueField, 7, true), QStringLiteral("0")); // beyond the point count
    EXPECT_EQ(set.formatValue(5, set.serialField, 0, true), QString());          // beyond the records
    // The Data Source field reports the name the set was built from.
    EXPECT_EQ(set.formatValue(0, set.getFormats()->findFormat("Data Source"), 0, true),
        QStringLiteral("/in/NX0123A.DAT"));
}

TEST_F(DataFiles, LiveFileGrowsRecordByRecord)
{
    const QByteArray expected = test::readFile(expectedFile("three_records.DAT"));
    // The reference file is split on CR. The first 12 pieces are the header, and each later piece
    // is one record line.
    const QList<QByteArray> lines = expected.split('\r');
    const int headerLines = 12;
    FakeDevice device;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    EXPECT_EQ(set.getDataFilePath(), TDataSet::tempFolder() + QStringLiteral("NX0123A.DAT"));
    const auto records = threeRecords();
    for (int i = 0; i < 3; ++i) {
        set.addRecord(test::makeRecord(records[static_cast<size_t>(i)]));
        QByteArray soFar;
        // After record i + 1, the live file must equal the header plus i + 1 record lines, each
        // with its CR put back. In other words, every addRecord writes its line at once.
        for (int k = 0; k < headerLines + i + 1; ++k)
            soFar += lines[k] + '\r';
        EXPECT_EQ(test::readFile(set.getDataFilePath()).toStdString(), soFar.toStdString())
            << "after record " << i + 1;
        // Records that are only in the temporary live file do not make the set saved.
        EXPECT_FALSE(set.isSaved());
    }
}

TEST_F(DataFiles, SaveNamesCutTheSuffixOnlyWhenTheNameHasAnExtension)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    // A name that already ends in the channel letter and the suffix is kept. A lowercase "a"
    // before ".dat" is replaced by the channel letter "A" and the new suffix.
    EXPECT_EQ(set.saveTargetName("/out/NX0123A.DAT", ".DAT"), QStringLiteral("/out/NX0123A.DAT"));
    EXPECT_EQ(set.saveTargetName("/out/nx0123a.dat", ".DTT"), QStringLiteral("/out/nx0123A.DTT"));
    EXPECT_EQ(set.saveTargetName("/out/run5.dat", ".DAT"), QStringLiteral("/out/run5A.DAT"));
    // Without an extension nothing is cut, so the trailing "A" stays and a second one is appended.
    EXPECT_EQ(set.saveTargetName("/out/runA", ".DAT"), QStringLiteral("/out/runAA.DAT"));
    // A dot in the folder part is not taken as an extension.
    EXPECT_EQ(set.saveTargetName("/out.d/run", ".DAT"), QStringLiteral("/out.d/runA.DAT"));
}

TEST_F(DataFiles, SavingALiveSetMovesItsTemporaryFileAndGoesOnAppendingThere)
{
    FakeDevice device;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    set.addRecord(test::makeRecord());
    set.addRecord(test::makeRecord());
    const QString live = set.getDataFilePath();
    const QByteArray before = test::readFile(live);
    // Only the normal file is requested. Because the live file already holds exactly these
    // records, the save moves it rather than writing it again.
    ASSERT_TRUE(set.save(out.filePath("cast.dat"), true, false, ',', 0, 0, 1));
    EXPECT_FALSE(QFileInfo::exists(live)); // nothing left behind in the temporary folder
    EXPECT_EQ(set.getDataFilePath(), out.filePath("castA.DAT"));
    EXPECT_EQ(test::readFile(out.filePath("castA.DAT")), before);
    EXPECT_TRUE(set.isSaved());

    // After the move the set keeps appending to the saved file, so it grows and the set becomes
    // unsaved again.
    set.addRecord(test::makeRecord());
    EXPECT_GT(test::readFile(out.filePath("castA.DAT")).size(), before.size());
    EXPECT_FALSE(set.isSaved());

    // Saving onto its own file leaves it as it is.
    const QByteArray saved = test::readFile(out.filePath("castA.DAT"));
    ASSERT_TRUE(set.save(out.filePath("castA.DAT"), true, false, ',', 0, 0, 2));
    EXPECT_EQ(test::readFile(out.filePath("castA.DAT")), saved);
    EXPECT_TRUE(set.isSaved());
}

TEST_F(DataFiles, ARecordTheLiveFileMissedIsSavedFromMemory)
{
    FakeDevice device;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    set.addRecord(test::makeRecord());
    set.addRecord(test::makeRecord());
    const QString live = set.getDataFilePath();
    const QByteArray before = test::readFile(live);

    // The live file cannot grow (a full disk) while the third record arrives.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    // Setting the cap to the file's present size lets nothing more be appended.
    full.rlim_cur = static_cast<rlim_t>(before.size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    set.addRecord(test::makeRecord());
    // The limit is restored before any ASSERT, which could return and leave the cap in place for
    // later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_EQ(test::readFile(live), before);
    EXPECT_EQ(dialogs.messages().size(), 1u);
    // Memory now holds a record the live file lacks. That mismatch makes the next save write from
    // memory instead of moving the file.
    EXPECT_TRUE(set.isModified());

    ASSERT_TRUE(set.save(out.filePath("cast.dat"), true, false, ',', 0, 0, 2));
    // The expected result is the two lines already on disk followed by record 2's line rebuilt
    // from memory.
    const QByteArray all = before + QByteArray::fromStdString(set.recordLineText(2));
    EXPECT_EQ(test::readFile(out.filePath("castA.DAT")), all);
    // Clear leaves the user's saved file in place.
    set.clear();
    EXPECT_EQ(test::readFile(out.filePath("castA.DAT")), all);
}

TEST_F(DataFiles, MovingAcrossFileSystemsCopiesThenRemoves)
{
    struct stat tempInfo { };
    struct stat shmInfo { };
    // The test runs only if /dev/shm is writable and lies on another device than the temporary
    // folder. A rename cannot cross file systems, so the save has to copy and then remove.
    if (::stat(QFile::encodeName(TDataSet::tempFolder()).constData(), &tempInfo) != 0
        || ::stat("/dev/shm", &shmInfo) != 0 || tempInfo.st_dev == shmInfo.st_dev
        || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move to";
    // The XXXXXX in the template becomes a unique name, and the folder is removed when the test
    // ends.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/lumora-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    FakeDevice device;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    addThree(set);
    const QString live = set.getDataFilePath();
    const QByteArray bytes = test::readFile(live);
    ASSERT_TRUE(set.save(elsewhere.path() + QStringLiteral("/cast.dat"), true, false, ',', 0, 0, 2));
    EXPECT_EQ(test::readFile(elsewhere.path() + QStringLiteral("/castA.DAT")), bytes);
    EXPECT_FALSE(QFileInfo::exists(live));
}

TEST_F(DataFiles, TheTemporaryFolderIsRefusedAsATarget)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    set.addRecord(test::makeRecord());
    set.setSaved(false);
    // A target inside the temporary folder is refused with a single message and produces no file.
    EXPECT_FALSE(set.save(TDataSet::tempFolder() + QStringLiteral("mine.dat"), true, false, ',', 0, 0, 0));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(TDataSet::tempFolder() + QStringLiteral("mineA.DAT")));
}

// A save that cannot be written leaves the records, the set's file name and
// the file that was at the target as they were, and says so.
class FailedSave : public DataFiles {
protected:
    // A missing target reads as an empty array, so oldTarget is empty when nothing stood there.
    // `records` defaults to the three that addThree adds.
    void expectUntouched(TestDataSet& set, const QString& oldPath, const QByteArray& oldTarget,
        const QString& target, int records = 3)
    {
        EXPECT_EQ(set.getCount(), records);
        EXPECT_EQ(set.getDataFilePath(), oldPath);
        EXPECT_FALSE(set.isSaved());
        EXPECT_EQ(test::readFile(target), oldTarget);
        EXPECT_GE(dialogs.messages().size(), 1u);
        // Nothing half-written next to the target either.
        const QStringList left = QFileInfo(target).dir().entryList(QDir::Files);
        for (const QString& name : left)
            EXPECT_FALSE(name.contains(QStringLiteral(".DAT."))) << name.toStdString();
    }
};

TEST_F(FailedSave, FullDiskKeepsDataAndTheOldFile)
{
    FakeDevice device;
    // In memory-only mode there is no live file, so the save writes its bytes from memory.
    device.mode = acqMemoryOnly;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    addThree(set);
    const QString target = out.filePath("fullA.DAT");
    ASSERT_TRUE(test::writeFile(target, "OLD CONTENT\r"));
    const QString oldPath = set.getDataFilePath();

    // The process may write no more than a few bytes per file: a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // A 64-byte cap is far below the size of three records with their header, so the write fails
    // partway through.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = set.save(out.filePath("full.dat"), true, true, ',', 0, 0, 2);
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(ok);
    expectUntouched(set, oldPath, "OLD CONTENT\r", target);
    // The transposed file, requested in the same call, is not created either.
    EXPECT_FALSE(QFileInfo::exists(out.filePath("fullA.DTT")));
}

TEST_F(FailedSave, UnwritableFolderKeepsDataAndTheLiveFile)
{
    FakeDevice device;
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    addThree(set);
    const QString live = set.getDataFilePath();
    const QByteArray liveBytes = test::readFile(live);
    // A folder that cannot be created (its parent is a file): as good as read-only, even for root.
    ASSERT_TRUE(test::writeFile(out.filePath("blocker"), "x"));
    EXPECT_FALSE(set.save(out.filePath("blocker/sub/cast.dat"), true, false, ',', 0, 0, 2));
    // The target never existed, so it must still read as empty.
    expectUntouched(set, live, QByteArray(), out.filePath("blocker/sub/castA.DAT"));
    EXPECT_EQ(test::readFile(live), liveBytes);

    // From memory too: a record deleted, so the save no longer moves the live file.
    set.deleteRange(1, 1);
    ASSERT_EQ(set.getCount(), 2);
    ASSERT_TRUE(set.isModified());
    ASSERT_TRUE(test::writeFile(out.filePath("castA.DAT"), "OLD"));
    // The count taken here lets the check below see that this save added its own message.
    const size_t shown = dialogs.messages().size();
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64; // a full disk, for root too
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = set.save(out.filePath("cast.dat"), true, false, ',', 0, 0, 1);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(ok);
    expectUntouched(set, live, "OLD", out.filePath("castA.DAT"), 2);
    EXPECT_GT(dialogs.messages().size(), shown);
}

// A name where a FIFO or a folder stands is refused with one message naming
// it: nothing is written into it or made from it, and a live set (one with no
// record yet too) goes on appending to its own file. Appending to a FIFO no
// one reads would hold the program.
TEST_F(FailedSave, ANameThatHoldsNoFileIsRefusedAndTheSetGoesOn)
{
    enum Kind { Fifo, Folder };
    const struct {
        const char* what;
        Kind kind;
        int records;
        bool transposedOnly;
    } cases[] = {
        {"a FIFO, no record yet", Fifo, 0, false},
        {"a FIFO, three records", Fifo, 3, false},
        {"a FIFO as the transposed file", Fifo, 3, true},
        {"a folder, no record yet", Folder, 0, false},
        {"a folder, three records", Folder, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so a FIFO or folder from one case cannot stand in the way
        // of the next.
        test::TempFolder here;
        FakeDevice device;
        TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
        for (int i = 0; i < c.records; ++i)
            set.addRecord(test::makeRecord());
        const QString live = set.getDataFilePath();
        const QString target = here.filePath(c.transposedOnly ? "castA.DTT" : "castA.DAT");
        const QByteArray name = QFile::encodeName(target);
        int reader = -1; // so an opening for writing would not wait, and what it wrote shows
        if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            // Opening a FIFO for writing blocks until a reader exists. A non-blocking read end
            // avoids that and also lets the test see afterwards whether anything was written.
            reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        } else {
            // mkpath creates a folder under the very name the file would take.
            ASSERT_TRUE(QDir().mkpath(target));
        }
        const bool savedBefore = set.isSaved();
        const size_t before = dialogs.messages().size();
        // The DTT case asks for the transposed file only. The last index is the final record, held
        // at 0 for an empty set.
        EXPECT_FALSE(set.save(here.filePath("cast.dat"), !c.transposedOnly, c.transposedOnly, ',', 0, 0,
            std::max(c.records - 1, 0)));
        ASSERT_EQ(dialogs.messages().size(), before + 1);
        const QString told = dialogs.messages().back().text;
        EXPECT_TRUE(told.contains(target)) << told.toStdString();
        EXPECT_TRUE(told.startsWith(c.kind == Fifo ? "Error: Not a regular file" : "Error# 21: "))
            << told.toStdString();
        EXPECT_EQ(set.getDataFilePath(), live);
        // A set with no record is born saved and one with three is not; a refused save changes
        // neither.
        EXPECT_EQ(set.isSaved(), savedBefore);

        set.addRecord(test::makeRecord()); // a live set's next record
        // The next record adds no message, because the set appends to its own live file and not to
        // the refused name.
        EXPECT_EQ(dialogs.messages().size(), before + 1);
        EXPECT_EQ(set.getDataFilePath(), live);
        EXPECT_TRUE(test::readFile(live).endsWith('\r')) << "appended to its own file";
        struct stat info { };
        ASSERT_EQ(::stat(name.constData(), &info), 0);
        EXPECT_EQ(c.kind == Fifo, S_ISFIFO(info.st_mode)) << "what stood there stays";
        if (reader >= 0) {
            char byte = 0;
            // A non-blocking read returns 0 or -1 when there are no bytes, so a result of at most
            // 0 shows nothing reached the FIFO.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
            ::close(reader);
        }
    }
}

TEST_F(DataFiles, LineBreaksInsideTextsBecomeBlanks)
{
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), nullptr);
    RecordSpec spec;
    spec.serial = QStringLiteral("NX\r\n01");
    set.addRecord(test::makeRecord(spec));
    // The CR and the LF each become one blank, which gives two spaces between "NX" and "01" in the
    // header.
    EXPECT_NE(set.headerText(0, true).find("Serial=NX  01\r"), std::string::npos);
    EXPECT_EQ(set.formatValue(0, set.serialField, 0, false),
        QStringLiteral("NX\r\n01")); // the grid shows it as it is
}

} // namespace
} // namespace lumora
