/*
 * Checks the start-up form that lists files left in the program's temporary folder and lets the
 * user delete them or move them elsewhere. Each fixture test empties that folder before and after
 * it runs. Every dialog goes through scripted dialogs whose queued answers (save paths, Yes/No)
 * are used as the form asks. A separate temporary directory serves as a target outside the folder.
 * Tests call buildList first, then drive the form's button handlers, and check its rows, result,
 * shown messages and the files on disk. The crash test runs this same binary as a child, kills it
 * while it acquires, and checks the live file it left.
 */
#include "data/DataTestFixtures.h"

#include "base/Global.h"
#include "data/DataClasses.h"
#include "desktop/TempRecovery.h"
#include "desktop/ui/ConfirmExistingForm.h"
#include "link/PortClasses.h"
#include "support/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace lumora;
using namespace lumora::test;

namespace {

// Joins by plain concatenation, so tempFolder() must already end with a separator for
// temp("A.DAT") to name a file inside the folder.
QString temp(const QString& name)
{
    return TDataSet::tempFolder() + name;
}

// scripted is declared before guard so guard is built from a finished object. elsewhere is a
// directory outside the temporary folder, used as a save target and to hold a second folder.
class RecoveryTest : public ::testing::Test {
protected:
    // Cleaning on both sides keeps files from another test or an earlier run from showing up as
    // rows.
    void SetUp() override { cleanTempFolder(); }
    void TearDown() override { cleanTempFolder(); }

    ScriptedDialogs scripted;
    DialogsGuard guard{scripted};
    TConfirmExistingForm form;
    QTemporaryDir elsewhere;
};

TEST_F(RecoveryTest, ListsWhatIsLeftWithTheInstrumentOfEachHeader)
{
    // buildList returns false when nothing is listed.
    EXPECT_FALSE(form.buildList()); // nothing left: the form is not shown

    // Header lines end in \r here and \r\n in a.raw, and the key is DeviceType here but "Device
    // Type" in a.raw; both are read.
    ASSERT_TRUE(writeFile(temp("B.DAT"), "[Header]\rDeviceType=Nereon\rSerial=NX0042\r\rTime,Value\r1,2\r"));
    ASSERT_TRUE(writeFile(temp("a.raw"), "[Header]\r\nDevice Type=Tattletale\r\nSerial=TT7\r\n"));
    ASSERT_TRUE(writeFile(temp("C.DTT"), "1,2,3\r"));
    ASSERT_TRUE(writeFile(temp("notes.txt"), "not ours"));
    ASSERT_TRUE(form.buildList());
    ASSERT_EQ(form.rowCount(), 3);
    struct Expected {
        const char* name;
        const char* type;
        const char* serial;
    };
    // The rows are sorted without regard to case: a.raw before B.DAT before C.DTT, where a
    // case-sensitive order would put a.raw last.
    const Expected expected[]
        = {{"a.raw", "Tattletale", "TT7"}, {"B.DAT", "Nereon", "NX0042"}, {"C.DTT", "????????", "????????"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(form.rowFile(i).fileName, expected[i].name);
        EXPECT_EQ(form.rowFile(i).deviceType, expected[i].type);
        EXPECT_EQ(form.rowFile(i).serial, expected[i].serial);
    }
}

// A run that only connected leaves a capture with nothing in it: nothing to
// recover, and no form to stand in front of the start-up.
TEST_F(RecoveryTest, ACaptureThatRecordedNothingIsNotOffered)
{
    TPortArray ports(0);
    TPort port(&ports, QStringLiteral("Com7"), QStringLiteral("Com"), 7);
    // Creates NX0042.raw in the temporary folder holding only its header, as the next check shows.
    port.startRawCapture(QStringLiteral("NX0042"));
    port.stopRawCapture();
    ASSERT_TRUE(QFile::exists(temp("NX0042.raw")));
    // An empty capture is not offered, and buildList deletes it.
    EXPECT_FALSE(form.buildList());
    EXPECT_FALSE(QFile::exists(temp("NX0042.raw")));

    port.startRawCapture(QStringLiteral("NX0042"));
    port.stopRawCapture();
    // Adding bytes after the header is enough for the capture to count as recorded.
    const QByteArray header = readFile(temp("NX0042.raw"));
    ASSERT_TRUE(writeFile(temp("NX0042.raw"), header + "\x02frame"));
    ASSERT_TRUE(form.buildList());
    ASSERT_EQ(form.rowCount(), 1);
    EXPECT_EQ(form.rowFile(0).fileName, "NX0042.raw");
}

// The files of a Lumora that is still running are its live files: a second
// one started beside it offers none of them and removes no empty capture;
// once that program has ended, or crashed, they are leftovers again.
TEST_F(RecoveryTest, TheLiveFilesOfAnotherRunningLumoraAreNotOffered)
{
    ASSERT_TRUE(writeFile(temp("A.DAT"), "x\r"));
    TPortArray ports(0);
    TPort port(&ports, QStringLiteral("Com7"), QStringLiteral("Com"), 7);
    port.startRawCapture(QStringLiteral("NX0042")); // recording, nothing in it yet
    {
        // A second claim on the same folder acts as another running program; while it is held,
        // buildList lists nothing and deletes neither the leftover nor the empty capture.
        TTempFolderClaim running(TDataSet::tempFolder());
        ASSERT_TRUE(running.hold());
        EXPECT_FALSE(form.buildList());
        EXPECT_EQ(form.rowCount(), 0);
        EXPECT_TRUE(QFile::exists(temp("A.DAT")));
        EXPECT_TRUE(QFile::exists(temp("NX0042.raw")));
    }
    // Once the claim is released, A.DAT is the one row, and the empty capture is not offered.
    port.stopRawCapture();
    ASSERT_TRUE(form.buildList());
    EXPECT_EQ(form.rowCount(), 1);

    // A claim left by a program that is gone (its process ended without
    // letting go) is taken over.
    TConfirmExistingForm later;
    // The form's folder is elsewhere/Temp, and its claim file is the sibling Temp.lock written
    // below.
    later.setFolder(elsewhere.filePath("Temp"));
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath("Temp"));
    // Waiting for the run of true to finish gives goneId as the id of a process that has ended.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    const qint64 goneId = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    // The lock names the ended process, lumora and this host, one per line; buildList still offers
    // B.DAT, so such a stale claim is taken over.
    ASSERT_TRUE(writeFile(elsewhere.filePath("Temp.lock"),
        QByteArray::number(goneId) + "\nlumora\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
    ASSERT_TRUE(writeFile(elsewhere.filePath("Temp/B.DAT"), "y\r"));
    ASSERT_TRUE(later.buildList());
    EXPECT_EQ(later.rowCount(), 1);
}

TEST_F(RecoveryTest, DeleteAllDeletesEveryFileAndCloses)
{
    ASSERT_TRUE(writeFile(temp("A.DAT"), "x\r"));
    ASSERT_TRUE(writeFile(temp("B.RAW"), "y"));
    ASSERT_TRUE(form.buildList());
    // Deleting everything empties both the list and the folder, and accepts the dialog.
    form.Button_AllClick(TConfirmExistingForm::choiceDelete);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.rowCount(), 0);
    EXPECT_TRUE(QDir(TDataSet::tempFolder()).isEmpty());
}

TEST_F(RecoveryTest, TheTemporaryFolderItselfIsRefusedEvenThroughALink)
{
    ASSERT_TRUE(writeFile(temp("A.DAT"), "keep\r"));
    const QString link = elsewhere.filePath("link");
    ASSERT_TRUE(QFile::link(QDir(TDataSet::tempFolder()).absolutePath(), link));
    // All three resolve into the temporary folder: link/../link/Other.DAT climbs to elsewhere and
    // back through link, and the refusal holds although Other.DAT does not exist.
    for (const QString& target : {temp("A.DAT"), link + "/A.DAT", link + "/../link/Other.DAT"}) {
        ASSERT_TRUE(form.buildList());
        // Queues the path the next save dialog returns.
        scripted.answerSave(target);
        form.Button_OKClick();
        ASSERT_FALSE(scripted.messages().empty()) << target.toStdString();
        EXPECT_TRUE(scripted.messages().back().text.startsWith("Must select a directory other than "))
            << target.toStdString();
        // After each refusal the source is untouched, the form is not accepted and its one row
        // stays.
        EXPECT_EQ(readFile(temp("A.DAT")), "keep\r") << target.toStdString();
        EXPECT_NE(form.result(), QDialog::Accepted) << target.toStdString();
        EXPECT_EQ(form.rowCount(), 1);
    }
}

TEST_F(RecoveryTest, AnExistingTargetIsReplacedOnlyWhenTheUserSaysSo)
{
    ASSERT_TRUE(writeFile(temp("A.DAT"), "new data\r"));
    const QString target = elsewhere.filePath("A.DAT");
    ASSERT_TRUE(writeFile(target, "old data\r"));

    ASSERT_TRUE(form.buildList());
    scripted.answerSave(target);
    // The No is the answer to the overwrite question.
    scripted.answer(ButtonNo); // stops the run
    form.Button_OKClick();
    EXPECT_EQ(scripted.messages().back().text, "The File \"" + target + "\" already exists. Overwrite?");
    EXPECT_EQ(readFile(target), "old data\r");
    EXPECT_TRUE(QFile::exists(temp("A.DAT")));
    EXPECT_NE(form.result(), QDialog::Accepted);

    // With Yes the file is moved: the target gets the new data and the source is gone.
    scripted.answerSave(target);
    scripted.answer(ButtonYes);
    form.Button_OKClick();
    EXPECT_EQ(readFile(target), "new data\r");
    EXPECT_FALSE(QFile::exists(temp("A.DAT")));
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// A name that is a link gets the file it names and stays a link; a file the
// user made read-only is kept, and one message says which (decided from the
// file's rights, so as root too).
TEST_F(RecoveryTest, ALinkStaysALinkAndAReadOnlyTargetIsKept)
{
    const QString real = elsewhere.filePath("real/A.DAT");
    ASSERT_TRUE(writeFile(real, "old data\r"));
    // A relative link target is resolved from the link's own folder, so elsewhere/A.DAT leads to
    // elsewhere/real/A.DAT.
    ASSERT_TRUE(QFile::link("real/A.DAT", elsewhere.filePath("A.DAT")));
    ASSERT_TRUE(QFile::link("real/B.DAT", elsewhere.filePath("B.DAT"))); // names a file not made yet
    const QString readOnly = elsewhere.filePath("C.DAT");
    ASSERT_TRUE(writeFile(readOnly, "kept\r"));
    // Read-only by its permission bits, so the refusal is the same when run as root.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));

    ASSERT_TRUE(writeFile(temp("A.DAT"), "new data\r"));
    ASSERT_TRUE(form.buildList());
    scripted.answerSave(readOnly);
    scripted.answer(ButtonYes); // overwrite
    const std::size_t before = scripted.messages().size();
    form.Button_OKClick();
    // Two new messages: the overwrite question, then the failure.
    ASSERT_EQ(scripted.messages().size() - before, 2u); // the question, then the failure
    EXPECT_EQ(scripted.messages().back().text,
        "Unable to save " + temp("A.DAT") + " as " + readOnly + ":\n"
            + QString::fromLocal8Bit(std::strerror(EACCES)) + "\nThe file is read-only.");
    EXPECT_EQ(readFile(readOnly), "kept\r");
    EXPECT_EQ(readFile(temp("A.DAT")), "new data\r");
    EXPECT_NE(form.result(), QDialog::Accepted);

    for (const char* name : {"A.DAT", "B.DAT"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFile(temp(name), "new data\r"));
        ASSERT_TRUE(form.buildList());
        scripted.answerSave(elsewhere.filePath(name));
        // QFileInfo::exists follows the link, so for B.DAT, whose link dangles, no overwrite
        // question is asked and no Yes is queued.
        if (QFileInfo::exists(elsewhere.filePath(name)))
            scripted.answer(ButtonYes);
        form.Button_OKClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // The name is still a link, and the data went to the file it points at.
        EXPECT_TRUE(QFileInfo(elsewhere.filePath(name)).isSymLink());
        EXPECT_EQ(readFile(elsewhere.filePath(QStringLiteral("real/") + name)), "new data\r");
        EXPECT_FALSE(QFile::exists(temp(name)));
    }
}

TEST_F(RecoveryTest, AFailedMoveIsReportedAndTheFormStays)
{
    ASSERT_TRUE(writeFile(temp("A.DAT"), "data\r"));
    ASSERT_TRUE(form.buildList());
    // The missing parent folders are not created, so the move fails.
    scripted.answerSave(elsewhere.filePath("missing/folder/A.DAT"));
    form.Button_OKClick();
    ASSERT_FALSE(scripted.messages().empty());
    EXPECT_TRUE(scripted.messages().back().text.startsWith("Unable to save "));
    EXPECT_EQ(readFile(temp("A.DAT")), "data\r");
    EXPECT_EQ(form.rowCount(), 1);
    EXPECT_NE(form.result(), QDialog::Accepted);
}

TEST_F(RecoveryTest, MoveAcrossFileSystemsCopiesThenReplaces)
{
    // /dev/shm is a separate file system, so the move cannot be a rename and has to copy.
    const QString shm = QStringLiteral("/dev/shm");
    if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable())
        GTEST_SKIP() << "no /dev/shm here";
    QTemporaryDir other(shm + "/lumora-recovery-XXXXXX");
    ASSERT_TRUE(other.isValid());
    // 3 * 1024 * 1024 + 17 = 3145745 bytes.
    QByteArray big(3 * 1024 * 1024 + 17, 'x');
    ASSERT_TRUE(writeFile(temp("BIG.RAW"), big));
    ASSERT_TRUE(writeFile(other.filePath("BIG.RAW"), "old"));
    QString error;
    ASSERT_TRUE(TTempRecovery::moveFile(temp("BIG.RAW"), other.filePath("BIG.RAW"), &error))
        << error.toStdString();
    EXPECT_EQ(readFile(other.filePath("BIG.RAW")), big);
    EXPECT_FALSE(QFile::exists(temp("BIG.RAW")));
    // Hidden files are listed too, so a hidden partial copy left beside the target would fail this
    // check.
    EXPECT_EQ(
        QDir(other.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"BIG.RAW"})); // no leftovers
}

// ---- a crash during acquisition --------------------------------------------------

// Run as a separate process by the test below: acquires records into a live
// file until it is killed, noting after each record how many were added.
TEST(RecoveryChild, AcquiresUntilKilled)
{
    // The variable is set only by the crash test, so a normal run skips this test.
    const char* progress = std::getenv("LUMORA_RECOVERY_PROGRESS");
    if (!progress)
        GTEST_SKIP() << "runs only as the crash test's child";
    FakeDevice device; // stores to the live file
    TestDataSet set(QStringLiteral("NX0123"), QStringLiteral("A"), &device);
    // The loop has no exit; the parent's SIGKILL ends it.
    for (int i = 0;; ++i) {
        RecordSpec spec;
        spec.note = QStringLiteral("rec%1").arg(i);
        set.addRecord(makeRecord(spec));
        // Replaced whole, so a kill never leaves it half written.
        QSaveFile note(QString::fromLocal8Bit(progress));
        if (note.open(QIODevice::WriteOnly)) {
            note.write(QByteArray::number(i + 1));
            note.commit();
        }
        // The pause keeps the child adding records while the parent polls the progress file.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(RecoveryTest, AfterAKillEveryCompleteRecordIsOfferedAndCanBeSavedElsewhere)
{
    const QString progress = elsewhere.filePath("progress");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMORA_RECOVERY_PROGRESS", progress);
    child.setProcessEnvironment(env);
    // Runs this same test binary limited to the child test.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RecoveryChild.*"});
    ASSERT_TRUE(child.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int before = 0;
    // Waits until at least 50 records have been noted, or 30 seconds have passed.
    while (before < 50 && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(5);
        // Before the first note exists the read gives an empty array, whose toInt is 0.
        before = readFile(progress).toInt();
    }
    ASSERT_GE(before, 50);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    // Read again after the kill, since the child may have added more after the last poll.
    const int done = readFile(progress).toInt(); // records whose adding had returned
    ASSERT_GE(done, before);

    ASSERT_TRUE(form.buildList());
    ASSERT_EQ(form.rowCount(), 1);
    EXPECT_EQ(form.rowFile(0).fileName, "NX0123A.DAT");
    EXPECT_EQ(form.rowFile(0).serial, "NX0123");
    const QByteArray text = readFile(temp("NX0123A.DAT"));
    // Each noted record must appear exactly once, either at the start of a line after \r or
    // between commas, so none was lost or doubled.
    for (int i = 0; i < done; ++i)
        EXPECT_EQ(text.count("\rrec" + QByteArray::number(i) + "\r")
                + text.count(",rec" + QByteArray::number(i) + ","),
            1)
            << i;

    // Saved on another file system (/dev/shm) when there is one, else another folder.
    QTemporaryDir shm(QStringLiteral("/dev/shm/lumora-crash-XXXXXX"));
    // Falls back to elsewhere when a folder in /dev/shm cannot be made.
    const QString target = (shm.isValid() ? shm.path() : elsewhere.path()) + "/NX0123A.DAT";
    scripted.answerSave(target);
    form.Button_OKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(readFile(target), text);
    // After the move nothing is left, so the form would not be shown again.
    EXPECT_FALSE(form.buildList());
}

} // namespace
