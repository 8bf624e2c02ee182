// The whole program saving acquired records (the graph's Save Data, with the
// instrument's raw capture beside them) where nothing can be written: a
// folder made read-only, a disk that fills up, a name that is a folder. The
// user is told which file could not be written, nothing counts as saved, the
// records and the capture stay held, what stood under the names stays as it
// was, and a second save to a good place writes every record.
#include "RoadFixture.h"

#include "support/FileSizeLimit.h"
#include "support/PrintQString.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

using namespace lumora;
using namespace lumora::test;

namespace {

enum class Fault { ReadOnlyFolder, DiskFull, NameIsAFolder };

struct Row {
    const char* name;
    Fault fault;
    // The folder is on another file system than the live files (a memory
    // stick, a network drive): they are copied there, not moved.
    bool otherDisk = false;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// Every entry of the folder, hidden ones included, with what each file holds.
QStringList contentsOf(const QString& folder)
{
    QStringList found;
    const QDir dir(folder);
    for (const QString& name :
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo info(dir.filePath(name));
        found << name
                + (info.isDir()
                        ? QStringLiteral("/")
                        : QStringLiteral("=") + QString::fromLatin1(readFile(info.filePath()).toHex()));
    }
    return found;
}

class SaveFails : public RoadFixture, public ::testing::WithParamInterface<Row> {
protected:
    // The graph's Save Data, the save dialog answered with `file`.
    void saveFromTheGraph(const QString& file)
    {
        QAction* save = graphAction(QStringLiteral("Graph_SaveData"));
        ASSERT_NE(save, nullptr);
        scripted.answerSave(file);
        save->trigger();
    }
};

TEST_P(SaveFails, TheUserIsToldAndTheRecordsStayForASaveThatWorks)
{
    const Fault fault = GetParam().fault;
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    for (int run = 0; run < 2; ++run) {
        clickIcon(*device);
        ASSERT_TRUE(acquireOnce(*device));
    }
    const int records = recordsStored();
    ASSERT_EQ(records, 4);

    // Where the failing save goes, and what stands there already.
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/lumora-XXXXXX"));
    ASSERT_TRUE(otherDisk.isValid());
    const QString folder = QDir(GetParam().otherDisk ? otherDisk.path() : saveFolder.path())
                               .filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("Cast9.DAT"));
    const QString firstTarget = QDir(folder).filePath(QStringLiteral("Cast9A.DAT"));
    switch (fault) {
    case Fault::ReadOnlyFolder:
        ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("Notes.txt")), "kept"));
        ASSERT_TRUE(QFile::setPermissions(folder,
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        break;
    case Fault::DiskFull:
        ASSERT_TRUE(writeFile(firstTarget, "kept"));
        ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("Cast9B.DAT")), "kept too"));
        break;
    case Fault::NameIsAFolder:
        ASSERT_TRUE(QDir().mkpath(firstTarget));
        ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("Cast9B.DAT"))));
        break;
    }
    const QStringList standing = contentsOf(folder);
    // The user means to replace whatever has the names.
    scripted.answerWhen(QStringLiteral("Files with the base name"), ButtonYes);

    const std::size_t before = scripted.messages().size();
    {
        std::optional<FileSizeLimit> full;
        if (fault == Fault::DiskFull) {
            full.emplace(300);
            ASSERT_TRUE(full->isActive());
        }
        saveFromTheGraph(file);
    }
    QStringList told = scripted.shownSince(before);
    told.removeAll(QStringLiteral("Files with the base name of \"")
        + QDir(folder).filePath(QStringLiteral("Cast9")) + QStringLiteral("\" exist. Overwrite?"));
    ASSERT_FALSE(told.isEmpty()) << "the failed save was told; the folder holds "
                                 << qPrintable(
                                        QDir(folder).entryList(QDir::AllEntries).join(QLatin1Char(' ')));
    EXPECT_TRUE(told[0].contains(firstTarget)) << "the message names the file: " << qPrintable(told[0]);
    if (fault == Fault::ReadOnlyFolder) {
        EXPECT_TRUE(
            told[0].contains(QStringLiteral("The folder ") + folder + QStringLiteral(" is read-only.")))
            << qPrintable(told[0]);
    }
    // Nothing counts as saved; every record is still held (and the capture,
    // which stays beside the live files until the data it belongs to is saved).
    EXPECT_TRUE(dataCollection->hasUnsavedData());
    for (int i = 0; i < dataCollection->count(); ++i)
        EXPECT_FALSE(dataCollection->at(i)->isSaved()) << qPrintable(dataCollection->at(i)->getName());
    EXPECT_EQ(recordsStored(), records);
    // What stood there stands as it was, and nothing was left beside it.
    EXPECT_EQ(contentsOf(folder), standing);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A save to a good place writes every record, and the capture beside them.
    const std::size_t beforeGood = scripted.messages().size();
    saveFromTheGraph(dataFile(QStringLiteral("Cast10.DAT")));
    EXPECT_EQ(scripted.shownSince(beforeGood), QStringList());
    EXPECT_EQ(dataLines(dataFile(QStringLiteral("Cast10A.DAT")))
            + dataLines(dataFile(QStringLiteral("Cast10B.DAT"))),
        records);
    EXPECT_FALSE(dataCollection->hasUnsavedData());
    EXPECT_GT(QFileInfo(dataFile(QStringLiteral("Cast10.raw"))).size(), 0)
        << "the raw capture beside the data";
    EXPECT_EQ(contentsOf(folder), standing);

    // And the instrument goes on: its next records are kept as well.
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_EQ(recordsStored(), records + 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFails,
    ::testing::Values(Row{"ReadOnlyFolder", Fault::ReadOnlyFolder},
        Row{"ReadOnlyFolderOnAnotherDisk", Fault::ReadOnlyFolder, true},
        Row{"DiskFullOnAnotherDisk", Fault::DiskFull, true}, Row{"NameIsAFolder", Fault::NameIsAFolder}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
