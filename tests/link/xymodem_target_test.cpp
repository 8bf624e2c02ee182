// The XMODEM/YMODEM receiver's target file: asked about before it is
// replaced only where it can be written, refused with the sender cancelled
// before any box opens, and never acknowledged when it cannot be kept.
#include "ReceiverFixture.h"

#include "base/Global.h"
#include "link/FilePrimitives.h"
#include "support/OtherUser.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace lumora {
namespace {

using namespace test;

TEST_F(ReceiverFixture, ExistingFileAsksBeforeOverwriting)
{
    const QString path = folder.filePath("old.bin");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    receiver.setFileName(path);
    dialogs.answer(ButtonCancel);
    start(TXYModem::xyXReceive);
    EXPECT_EQ(link.sent, (std::vector<Sent>{{9003, CANCAN}}));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "The file " + path + " already exists.\rOverwrite, or Cancel?");
    EXPECT_EQ(dialogs.messages()[0].buttons, ButtonYes | ButtonCancel);
    EXPECT_EQ(contents("old.bin"), QByteArray("keep me"));

    dialogs.answer(ButtonYes);
    start(TXYModem::xyXReceive);
    EXPECT_EQ(last(), (Sent{9004, NAK}));
    EXPECT_EQ(contents("old.bin"), QByteArray("keep me")) << "kept until the new file is whole";

    link.sent.clear();
    receiver.setOverwrite(true);
    start(TXYModem::xyXReceive);
    EXPECT_EQ(dialogs.messages().size(), 2u) << "no question with overwrite on";
}

// A file that cannot be made cancels the sender before any box opens (it
// would repeat its block while the box stays open), then the file layer's box
// names the file and the reason, then the receive's own message. Nothing is
// answered afterwards. Root passes access checks, so the refusals here are
// ones root meets too: a missing folder, a file made read-only (replaced
// without asking), a FIFO at the name.
TEST_F(ReceiverFixture, AFileThatCannotBeMadeIsCancelledBeforeTheUserIsTold)
{
    enum Target { MissingFolder, ReadOnlyFile, Fifo, RefusedName };
    const struct {
        const char* what;
        bool ymodem;
        Target target;
        const char* reason; // the start of the system box's text; none for a refused name
    } cases[] = {
        {"xmodem into a missing folder", false, MissingFolder, "Error# 2: "},
        {"xmodem over a read-only file", false, ReadOnlyFile, "Error# 13: "},
        {"xmodem onto a FIFO", false, Fifo, "Error: Not a regular file"},
        {"ymodem into a missing folder", true, MissingFolder, "Error# 2: "},
        {"ymodem over a read-only file", true, ReadOnlyFile, "Error# 13: "},
        {"ymodem onto a FIFO", true, Fifo, "Error: Not a regular file"},
        {"ymodem naming no file of the folder", true, RefusedName, nullptr},
    };
    std::vector<size_t> sentWhenShown;
    dialogs.whileShown = [&](const test::ShownMessage&) { sentWhenShown.push_back(link.sent.size()); };
    receiver.setOverwrite(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir here;
        QString folderPath = here.path();
        const QString name = c.target == RefusedName ? QStringLiteral("..") : QStringLiteral("x.bin");
        if (c.target == MissingFolder)
            folderPath += "/no/such/folder";
        const QString path = folderPath + "/" + name;
        if (c.target == ReadOnlyFile) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("kept");
            old.close();
            ASSERT_TRUE(old.setPermissions(QFileDevice::ReadOwner));
        }
        if (c.target == Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        link.sent.clear();
        sentWhenShown.clear();
        const size_t shownBefore = dialogs.messages().size();
        receiver.setDirectory(folderPath);
        receiver.setFileName(path);
        if (c.ymodem) {
            start(TXYModem::xyYReceive);
            const QByteArray header = name.toLatin1()
                + QByteArray("\0"
                             "4",
                    2);
            hand(headerBlock(header), 9007);
        } else {
            start(TXYModem::xyXReceiveC);
        }
        ASSERT_FALSE(link.sent.empty());
        EXPECT_EQ(last(), (Sent{9003, CANCAN}));
        ASSERT_FALSE(sentWhenShown.empty());
        EXPECT_EQ(sentWhenShown.front(), link.sent.size()) << "the cancel was out when the first box opened";
        const std::vector<test::ShownMessage> shown(
            dialogs.messages().begin() + shownBefore, dialogs.messages().end());
        ASSERT_EQ(shown.size(), c.reason ? 2u : 1u);
        if (c.reason) {
            EXPECT_EQ(shown[0].caption, "System Error: Could Not Open File");
            EXPECT_TRUE(shown[0].text.startsWith(c.reason)) << shown[0].text.toStdString();
            EXPECT_TRUE(shown[0].text.contains(path)) << shown[0].text.toStdString();
        }
        EXPECT_EQ(shown.back().text, "File Error -- aborting file receive.");
        EXPECT_EQ(progress.result(), IProgress::Cancelled);
        EXPECT_FALSE(receiver.isFileOpen());
        const size_t sent = link.sent.size();
        hand(crcBlock(1, pattern(128, 0)), c.ymodem ? 9008 : 9005);
        timeOut(c.ymodem ? -9007 : -9005);
        EXPECT_EQ(link.sent.size(), sent) << "nothing more is answered";
        if (c.target == ReadOnlyFile) {
            QFile old(path);
            EXPECT_TRUE(old.open(QIODevice::ReadOnly) && old.readAll() == "kept");
        }
        if (c.target == Fifo) {
            EXPECT_FALSE(QFileInfo(path).isFile()) << "the FIFO stays what it was";
        }
    }
}

// What one receive onto an existing file did, in words a table compares:
// whether the question came, what went to the sender, whether its cancel was
// out when the first box opened, and each box.
QByteArray receivedOnto(ReceiverFixture& f, const QString& path, bool ymodem)
{
    size_t sentWhenShown = 0;
    bool shown = false;
    f.dialogs.whileShown = [&](const test::ShownMessage&) {
        if (!shown)
            sentWhenShown = f.link.sent.size();
        shown = true;
    };
    f.link.sent.clear();
    const size_t before = f.dialogs.messages().size();
    f.receiver.setFileName(path);
    f.receiver.setDirectory(QFileInfo(path).path());
    if (ymodem) {
        f.start(TXYModem::xyYReceive);
        f.link.sent.clear();
        f.hand(headerBlock(QFile::encodeName(QFileInfo(path).fileName())
                   + QByteArray("\0"
                                "4",
                       2)),
            9007);
    } else {
        f.start(TXYModem::xyXReceiveC);
    }
    f.dialogs.whileShown = nullptr;
    QByteArray seen = "sent";
    for (const Sent& sent : f.link.sent)
        seen += ' ' + QByteArray::number(sent.commandId);
    seen += '\n';
    if (shown && sentWhenShown == f.link.sent.size())
        seen += "the sender was told when the first box opened\n";
    for (size_t i = before; i < f.dialogs.messages().size(); ++i)
        seen
            += f.dialogs.messages()[i].caption.toUtf8() + ": " + f.dialogs.messages()[i].text.toUtf8() + '\n';
    return seen + (f.progress.result() == IProgress::Cancelled ? "cancelled" : "not cancelled");
}

// Only a file the user may write is asked about. Onto a FIFO, a file made
// read-only, a colleague's file only they may write, or a file in a folder
// the user may not make files in, the receive asks nothing: the sender is
// cancelled before any box opens, the box names the file and why, and the
// file stays. A file the user may write is asked about as before (here the
// user cancels). Root passes access checks: the last two are tried as
// another user.
TEST_F(ReceiverFixture, OnlyAFileThatCanBeWrittenIsAskedAbout)
{
    using test::kColleagueGroup;
    using test::kColleagueUser;
    using test::kSaverGroup;
    using test::kSaverUser;
    using test::kSharedGroup;
    enum Target { Fifo, ReadOnly, Colleagues, LockedFolder };
    // A shared folder the saver may make files in, beside one it may not.
    const bool root = test::cannotSwitchUser().isEmpty();
    test::TempFolder place;
    const QString shared = place.filePath("shared");
    const QString locked = place.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(locked));
    if (root) {
        ASSERT_EQ(::chmod(QFile::encodeName(place.path()).constData(), 0755), 0);
        ASSERT_TRUE(test::giveTo(shared, 0, kSharedGroup, 0775));
        ASSERT_TRUE(test::giveTo(locked, 0, kSharedGroup, 0755));
    }
    const QString denied = systemErrorText(EACCES);
    const struct {
        const char* what;
        Target target;
        QString path;
        bool asSaver;
        uid_t user; // the file's owner and group (tried as another user), and rights
        gid_t group;
        mode_t mode;
        QByteArray boxes; // after the sender's part
    } targets[] = {
        {"a FIFO", Fifo, shared + "/fifo.bin", false, 0, 0, 0,
            "System Error: Could Not Open File: Error: Not a regular file\n" + QFile::encodeName(shared)
                + "/fifo.bin\n"},
        {"a read-only file", ReadOnly, shared + "/read-only.bin", false, 0, 0, 0444,
            "System Error: Could Not Open File: " + denied.toUtf8() + '\n' + QFile::encodeName(shared)
                + "/read-only.bin\nThe file is read-only.\n"},
        {"a colleague's file", Colleagues, shared + "/theirs.bin", true, kColleagueUser, kColleagueGroup,
            0644,
            "System Error: Could Not Open File: " + denied.toUtf8() + '\n' + QFile::encodeName(shared)
                + "/theirs.bin\nThe file belongs to another user (" + test::userName(kColleagueUser)
                + ") and may not be written by this one (" + test::userName(kSaverUser) + ").\n"},
        {"a file in a folder the user may not write", LockedFolder, locked + "/mine.bin", true, kSaverUser,
            kSaverGroup, 0644,
            "System Error: Could Not Open File: " + denied.toUtf8() + '\n' + QFile::encodeName(locked)
                + "/mine.bin\n"},
    };
    for (const bool ymodem : {false, true}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(testing::Message() << (ymodem ? "ymodem onto " : "xmodem onto ") << t.what);
            if (t.asSaver && !root)
                continue;
            if (t.target == Fifo) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(t.path).constData(), 0600), 0);
            } else {
                ASSERT_TRUE(test::writeFile(t.path, "kept"));
                ASSERT_TRUE(t.asSaver ? test::giveTo(t.path, t.user, t.group, t.mode)
                                      : ::chmod(QFile::encodeName(t.path).constData(), t.mode) == 0);
            }
            const QByteArray expected = "sent 9003\nthe sender was told when the first box opened\n" + t.boxes
                + "Lumora: File Error -- aborting file receive.\ncancelled";
            if (t.asSaver) {
                const test::OtherUserRun run = test::runAsOtherUser(kSaverUser, kSaverGroup, {kSharedGroup},
                    shared, [&] { return receivedOnto(*this, t.path, ymodem); });
                ASSERT_TRUE(run.ran) << run.skipped.toStdString();
                EXPECT_EQ(run.seen.toStdString(), expected.toStdString());
            } else {
                EXPECT_EQ(receivedOnto(*this, t.path, ymodem).toStdString(), expected.toStdString());
            }
            if (t.target == Fifo)
                EXPECT_TRUE(QFileInfo(t.path).exists() && !QFileInfo(t.path).isFile()) << "still a FIFO";
            else
                EXPECT_EQ(test::readFile(t.path), "kept");
            QFile::remove(t.path);
        }

        SCOPED_TRACE(
            ymodem ? "ymodem onto a file the user may write" : "xmodem onto a file the user may write");
        const QString writable = shared + "/writable.bin";
        ASSERT_TRUE(test::writeFile(writable, "kept"));
        dialogs.answer(ButtonCancel);
        const QString question
            = ymodem ? " already exists.\rOverwrite the File?" : " already exists.\rOverwrite, or Cancel?";
        EXPECT_EQ(receivedOnto(*this, writable, ymodem).toStdString(),
            "sent 9003\nLumora: The file " + writable.toStdString() + question.toStdString() + "\ncancelled");
        EXPECT_EQ(test::readFile(writable), "kept");
    }
    if (!root)
        GTEST_SKIP() << "the files of other users were not tried: " << test::cannotSwitchUser().toStdString();
}

// A file that cannot be kept at its end (here a folder put in its place, or
// its folder removed: neither is stopped by access rights, so this holds for
// root too) is never acknowledged: the sender, which takes the last ACK for
// delivery, is cancelled, and the one message names the file and the reason.
TEST_F(ReceiverFixture, AFileThatCannotBeKeptIsCancelledNotAcknowledged)
{
    const struct {
        const char* what;
        int startId;
        int blockCode;
        int endCode;
        bool folderRemoved; // else a folder in the file's place
        int error;
    } cases[] = {
        {"xmodem, a folder in the file's place", TXYModem::xyXReceiveC, 9005, 9006, false, EISDIR},
        {"xmodem, its folder removed", TXYModem::xyXReceiveC, 9005, 9006, true, ENOENT},
        {"ymodem, a folder in the file's place", TXYModem::xyYReceive, 9008, 9009, false, EISDIR},
        {"ymodem, its folder removed", TXYModem::xyYReceive, 9008, 9009, true, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = folder.filePath(c.what);
        ASSERT_TRUE(QDir().mkpath(target));
        const QString path = target + "/k.bin";
        receiver.setDirectory(target);
        receiver.setFileName(path);
        start(c.startId);
        if (c.startId == TXYModem::xyYReceive)
            hand(headerBlock(QByteArray("k.bin\0"
                                        "128",
                     9)),
                9007);
        hand(crcBlock(1, pattern(128, 1)), c.blockCode);
        ASSERT_EQ(last().bytes, ACK);
        if (c.folderRemoved)
            ASSERT_TRUE(QDir(target).removeRecursively());
        else
            ASSERT_TRUE(QDir(target).mkdir("k.bin"));
        const size_t shown = dialogs.messages().size();
        hand(QByteArray("\x04"), c.endCode);
        EXPECT_EQ(last().bytes, NAK) << "the first EOT is asked for again";
        const size_t sent = link.sent.size();
        hand(QByteArray("\x04"), c.endCode);
        EXPECT_EQ(std::vector<Sent>(link.sent.begin() + static_cast<std::ptrdiff_t>(sent), link.sent.end()),
            (std::vector<Sent>{{9003, CANCAN}}));
        EXPECT_EQ(progress.result(), IProgress::Cancelled);
        EXPECT_FALSE(receiver.isActive());
        ASSERT_EQ(dialogs.messages().size(), shown + 1);
        EXPECT_EQ(dialogs.messages().back().caption, "System Error: Could Not Write to File");
        EXPECT_EQ(dialogs.messages().back().text, systemErrorText(c.error) + "\n" + downloadEndedText(path));
        EXPECT_FALSE(QFileInfo(path).isFile());
    }
}

} // namespace
} // namespace lumora
