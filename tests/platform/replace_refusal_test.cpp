// Why a file may not be replaced, as replaceRefusal tells it: the reason the
// name itself gives, whatever stands on the way to it. Every save, download
// and receive asks it before its question and its opening, and shows the
// reason it gives.
#include "platform/RegularFile.h"
#include "platform/ReplacingFile.h"
#include "support/OtherUser.h"
#include "support/TempFiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumora {
namespace {

using test::TempFolder;
using test::writeFile;

QByteArray errorName(int error)
{
    switch (error) {
    case 0:
        return "0";
    case ENOTDIR:
        return "ENOTDIR";
    case ENOENT:
        return "ENOENT";
    case EACCES:
        return "EACCES";
    case EISDIR:
        return "EISDIR";
    case EROFS:
        return "EROFS";
    case notRegularFileError:
        return "not a regular file";
    default:
        return QByteArray::number(error) + " (" + std::strerror(error) + ')';
    }
}

struct RefusalCase {
    const char* what;
    const char* name; // in the scene's folder
    int error;
};

// Asked by a user who owns the scene but is not root: root may write into
// any folder, so the folder cases are the user's.
TEST(ReplaceRefusal, EveryRoadGivesTheReasonTheNameGives)
{
    TempFolder folder;
    const QString scene = folder.filePath("scene");
    ASSERT_TRUE(writeFile(scene + "/afile", "a file, not a folder"));
    ASSERT_TRUE(writeFile(scene + "/writable.bin", "may go"));
    ASSERT_TRUE(test::writeReadOnlyFile(scene + "/read-only.bin", "kept"));
    ASSERT_TRUE(QDir().mkpath(scene + "/free"));
    ASSERT_TRUE(QDir().mkpath(scene + "/a-folder"));
    ASSERT_TRUE(QDir().mkpath(scene + "/read-only-folder"));
    ASSERT_TRUE(QDir().mkpath(scene + "/closed-folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(scene + "/fifo").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(scene + "/afile/x.bin", scene + "/link-under-afile"));
    ASSERT_TRUE(QFile::link(scene + "/missing/x.bin", scene + "/link-into-missing"));

    const std::vector<RefusalCase> cases = {
        {"a new file in a free folder", "free/new.bin", 0},
        {"a file that may be replaced", "writable.bin", 0},
        {"a name under a file", "afile/x.bin", ENOTDIR},
        {"a name two folders under a file", "afile/deeper/x.bin", ENOTDIR},
        {"a link to a name under a file", "link-under-afile", ENOTDIR},
        {"a name in a missing folder", "missing/x.bin", ENOENT},
        {"a name two missing folders down", "missing/deeper/x.bin", ENOENT},
        {"a link into a missing folder", "link-into-missing", ENOENT},
        {"a folder", "a-folder", EISDIR},
        {"a FIFO", "fifo", notRegularFileError},
        {"a read-only file", "read-only.bin", EACCES},
        {"a new file in a read-only folder", "read-only-folder/new.bin", EACCES},
        {"a name in a folder that may not be searched", "closed-folder/x.bin", EACCES},
    };
    QByteArray expected;
    for (const RefusalCase& c : cases)
        expected += QByteArray(c.what) + ": " + errorName(c.error) + '\n';
    const auto ask = [&] {
        QByteArray seen;
        for (const RefusalCase& c : cases)
            seen += QByteArray(c.what) + ": " + errorName(replaceRefusal(scene + '/' + c.name)) + '\n';
        return seen;
    };
    const struct {
        const char* name;
        mode_t mode;
    } rights[] = {{"", 0755}, {"/afile", 0644}, {"/writable.bin", 0644}, {"/free", 0755}, {"/a-folder", 0755},
        {"/fifo", 0644}, {"/read-only.bin", 0444}, {"/read-only-folder", 0555}, {"/closed-folder", 0}};
    const auto giveAllTo = [&](uid_t user, gid_t group) {
        for (const auto& r : rights)
            EXPECT_TRUE(test::giveTo(scene + r.name, user, group, r.mode)) << r.name;
    };
    QByteArray seen;
    if (::geteuid() != 0) {
        giveAllTo(::geteuid(), ::getegid());
        seen = ask();
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
        giveAllTo(test::kSaverUser, test::kSaverGroup);
        const test::OtherUserRun run
            = test::runAsOtherUser(test::kSaverUser, test::kSaverGroup, {}, scene, [&] { return ask(); });
        if (!run.ran)
            GTEST_SKIP() << run.skipped.toStdString();
        seen = run.seen;
    }
    giveAllTo(::geteuid(), ::getegid()); // the scene goes with the test's folder
    EXPECT_EQ(seen.toStdString(), expected.toStdString());
}

// A folder on a file system mounted read-only refuses new files for what it
// is, to root too. The mount is made in a child of its own, in a mount
// namespace of its own, so nothing of it is seen outside.
TEST(ReplaceRefusal, AReadOnlyFileSystemGivesEROFS)
{
    TempFolder folder;
    const QString mountPoint = folder.filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray point = QFile::encodeName(mountPoint);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        int answer = -1; // no read-only file system could be made here
        const int space = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        if (::unshare(space) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount("tmpfs", point.constData(), "tmpfs", MS_RDONLY, nullptr) == 0)
            answer = replaceRefusal(mountPoint + "/new.bin");
        writeAll(pipeEnds[1], reinterpret_cast<const char*>(&answer), sizeof answer);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    ASSERT_GT(child, 0);
    int answer = -1;
    const bool got = ::read(pipeEnds[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    if (!got || answer == -1)
        GTEST_SKIP() << "no read-only file system can be mounted here";
    EXPECT_EQ(errorName(answer).toStdString(), errorName(EROFS).toStdString());
}

} // namespace
} // namespace lumora
