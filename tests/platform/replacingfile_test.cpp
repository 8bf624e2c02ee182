#include "platform/ReplacingFile.h"
#include "platform/SiblingName.h"
#include "support/FileSizeLimit.h"
#include "support/OtherUser.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUtf8StringView>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The file whose flushes to disk fail, as on a disk that went bad: every
// fsync of the program passes here on its way to the system.
std::string failingFlushes;

} // namespace

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto system = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (!failingFlushes.empty()) {
        char name[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t size = ::readlink(link.c_str(), name, sizeof name);
        if (size > 0 && std::string(name, static_cast<size_t>(size)) == failingFlushes) {
            errno = EIO;
            return -1;
        }
    }
    return system(fd);
}

namespace lumora {
namespace {

using test::giveTo;
using test::ownerOf;
using test::patternBytes;
using test::readFile;
using test::TempFolder;
using test::writeFile;

QStringList entries(const TempFolder& folder)
{
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

enum Way { Replace, Copy, Move };

// Saves "new" to `name` by one way, from `source` where the way takes one.
bool saveBy(Way way, const QString& source, const QString& name, FileFailure* failure)
{
    return way == Replace ? replaceFileContents(name, "new", failure)
        : way == Copy     ? copyFileOver(source, name, failure)
                          : moveFileOver(source, name, failure);
}

TEST(ReplacingFile, TheTargetChangesOnlyOnCommit)
{
    TempFolder folder;
    const QString target = folder.filePath("run.DAT");
    ASSERT_TRUE(writeFile(target, "old"));
    {
        ReplacingFile file(target);
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(writeAll(file.fd(), "dropped", 7));
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(entries(folder), QStringList{"run.DAT"}) << "an uncommitted file leaves nothing behind";

    ReplacingFile file(target);
    ASSERT_TRUE(writeAll(file.fd(), "new", 3));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(entries(folder), QStringList{"run.DAT"});
    EXPECT_EQ(QFile::permissions(target) & QFile::ReadOther, QFile::ReadOther);
}

TEST(ReplacingFile, WholeContentsOrTheEarlierFile)
{
    TempFolder folder;
    const QString target = folder.filePath("report.txt");
    ASSERT_TRUE(writeFile(target, "earlier"));
    FileFailure failure;
    {
        const test::FileSizeLimit fullDisk(16);
        ASSERT_TRUE(fullDisk.isActive());
        EXPECT_FALSE(replaceFileContents(target, patternBytes(4096), &failure));
    }
    EXPECT_EQ(failure.step, FileFailure::Write);
    EXPECT_EQ(failure.error, EFBIG);
    EXPECT_EQ(readFile(target), "earlier");
    EXPECT_EQ(entries(folder), QStringList{"report.txt"});

    ASSERT_TRUE(replaceFileContents(target, patternBytes(4096), &failure));
    EXPECT_EQ(readFile(target), patternBytes(4096));
    EXPECT_EQ(entries(folder), QStringList{"report.txt"});
}

TEST(ReplacingFile, ALinkStaysALinkAndRightsStay)
{
    TempFolder folder;
    const QString real = folder.filePath("real.lum");
    const QString link = folder.filePath("link.lum");
    ASSERT_TRUE(writeFile(real, "earlier"));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(replaceFileContents(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(real), "new");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(folder), (QStringList{"link.lum", "real.lum"}));
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool makeLink(const QByteArray& pointsTo, const QString& link)
{
    return ::symlink(pointsTo.constData(), QFile::encodeName(link).constData()) == 0;
}

// A file holding earlier contents, the name a save goes to (the file, or a
// link beside it) and a source holding "new" to copy or move from.
struct SaveScene {
    SaveScene(const TempFolder& folder, const char* fileName, const QByteArray& earlier, bool throughLink)
        : file(folder.filePath(fileName))
        , name(throughLink ? folder.filePath("link.lum") : file)
        , source(folder.filePath("source.RAW"))
        , made(writeFile(file, earlier) && writeFile(source, "new")
              && (!throughLink || makeLink(fileName, name)))
    { }
    const QString file;
    const QString name;
    const QString source;
    const bool made;
};

// Every way a name can reach its file through links, for each way of saving.
TEST(ReplacingFile, EverySaveWritesTheFileALinkNames)
{
    struct LinkCase {
        const char* what;
        QString link; // the name saved to
        QString file; // the file it names in the end
        bool fileExists;
    };
    for (const Way way : {Replace, Copy, Move}) {
        TempFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.filePath("real")));
        ASSERT_TRUE(QDir().mkpath(folder.filePath("links")));
        // Only names of the cases below are made, so the folders' listings show leftovers.
        ASSERT_TRUE(
            makeLink(QFile::encodeName(folder.filePath("real/a.lum")), folder.filePath("links/a.lum")));
        ASSERT_TRUE(makeLink("../real/b.lum", folder.filePath("links/b.lum")));
        ASSERT_TRUE(makeLink("c2.lum", folder.filePath("links/c1.lum")));
        ASSERT_TRUE(makeLink("../real/c.lum", folder.filePath("links/c2.lum")));
        ASSERT_TRUE(makeLink("../real/d.lum", folder.filePath("links/d.lum")));
        const std::vector<LinkCase> cases = {
            {"absolute link", folder.filePath("links/a.lum"), folder.filePath("real/a.lum"), true},
            {"relative link", folder.filePath("links/b.lum"), folder.filePath("real/b.lum"), true},
            {"chain of links", folder.filePath("links/c1.lum"), folder.filePath("real/c.lum"), true},
            {"link to a file not made yet", folder.filePath("links/d.lum"), folder.filePath("real/d.lum"),
                false},
        };
        for (const LinkCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", way " << way);
            if (c.fileExists) {
                ASSERT_TRUE(writeFile(c.file, "earlier"));
                ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0640), 0);
            }
            const QString source = folder.filePath("source.RAW");
            ASSERT_TRUE(writeFile(source, "new"));
            FileFailure failure;
            ASSERT_TRUE(saveBy(way, source, c.link, &failure)) << failure.error;
            EXPECT_TRUE(QFileInfo(c.link).isSymLink());
            EXPECT_EQ(readFile(c.link), "new");
            EXPECT_EQ(readFile(c.file), "new");
            EXPECT_EQ(modeOf(c.file), c.fileExists ? 0640u : modeOf(c.file));
            QFile::remove(source);
        }
        EXPECT_EQ(QDir(folder.filePath("real")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"a.lum", "b.lum", "c.lum", "d.lum"}));
        EXPECT_EQ(
            QDir(folder.filePath("links")).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
            (QStringList{"a.lum", "b.lum", "c1.lum", "c2.lum", "d.lum"}));
    }
}

TEST(ReplacingFile, AMovedFileTakesTheRightsOfTheOneItReplaces)
{
    TempFolder folder;
    const QString source = folder.filePath("capture.RAW");
    const QString target = folder.filePath("kept.RAW");
    ASSERT_TRUE(writeFile(source, "new"));
    ASSERT_TRUE(writeFile(target, "earlier"));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0664), 0);
    ASSERT_TRUE(moveFileOver(source, target));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0664u);
}

// Decided from the file's rights, so it holds for root as well.
TEST(ReplacingFile, AReadOnlyFileIsNotReplaced)
{
    enum Way { Replace, Copy, Move, Open };
    for (const bool throughLink : {false, true}) {
        for (const Way way : {Replace, Copy, Move, Open}) {
            SCOPED_TRACE(testing::Message() << "way " << way << (throughLink ? " through a link" : ""));
            TempFolder folder;
            const SaveScene scene(folder, "protected.lum", "kept", throughLink);
            ASSERT_TRUE(scene.made);
            const QString& file = scene.file;
            const QString& name = scene.name;
            const QString& source = scene.source;
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
            FileFailure failure;
            bool saved = false;
            if (way == Open) {
                const ReplacingFile replacing(name);
                EXPECT_FALSE(replacing.isOpen());
                failure = {FileFailure::Open, replacing.error(), {}};
                EXPECT_EQ(replacing.target(), file);
            } else {
                saved = way == Replace ? replaceFileContents(name, "new", &failure)
                    : way == Copy      ? copyFileOver(source, name, &failure)
                                       : moveFileOver(source, name, &failure);
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(failure.step, FileFailure::Open);
            EXPECT_EQ(failure.error, EACCES);
            EXPECT_EQ(readFile(file), "kept");
            EXPECT_EQ(readFile(source), "new");
            EXPECT_EQ(modeOf(file), 0444u);
            EXPECT_EQ(QFileInfo(name).isSymLink(), throughLink);
            EXPECT_EQ(entries(folder).size(), throughLink ? 3 : 2) << entries(folder).join(' ').toStdString();
        }
    }
}

// Names as long as the folder takes (255 bytes), of one-byte and of
// three-byte characters, and one just past the room a new file's ending
// left before.
QStringList longNames()
{
    return {QString(240, QLatin1Char('n')), QString(251, QLatin1Char('n')) + QStringLiteral(".DAT"),
        QString(85, QChar(0x65E5))};
}

// Every name the folder takes is saved by every way, whether a file stands
// there or not, and nothing is left beside it.
TEST(ReplacingFile, ANameAsLongAsTheFolderTakesIsSavedByEveryWay)
{
    for (const QString& name : longNames()) {
        for (const bool exists : {true, false}) {
            for (const Way way : {Replace, Copy, Move}) {
                SCOPED_TRACE(testing::Message() << QFile::encodeName(name).size() << " bytes, way " << way
                                                << (exists ? " over a file" : ""));
                TempFolder folder;
                const QString file = folder.filePath(name);
                ASSERT_TRUE(!exists || writeFile(file, "earlier"));
                const QString source = folder.filePath("source.RAW");
                ASSERT_TRUE(writeFile(source, "new"));
                FileFailure failure;
                EXPECT_TRUE(saveBy(way, source, file, &failure)) << failure.error;
                EXPECT_EQ(readFile(file), "new");
                QFile::remove(source);
                EXPECT_EQ(entries(folder), QStringList{name});
            }
        }
    }
}

// The name of a file made beside another: the whole name where it fits,
// else its start, cut between characters, so that name and ending fit the
// longest name and the longest path.
TEST(SiblingName, TheFilesOwnNameAsFarAsItFits)
{
    const QByteArray folder = "/no/such/folder/";
    EXPECT_EQ(siblingPattern(folder + "run.DAT", ".before-save-"), folder + "run.DAT.before-save-XXXXXX");
    EXPECT_EQ(siblingPattern("run.DAT", "."), "run.DAT.XXXXXX");
    const QByteArray ascii(255, 'n');
    EXPECT_EQ(siblingPattern(folder + ascii, "."), folder + ascii.left(248) + ".XXXXXX");
    EXPECT_EQ(
        siblingPattern(folder + ascii, ".before-save-"), folder + ascii.left(236) + ".before-save-XXXXXX");
    const QByteArray wide = QString(85, QChar(0x65E5)).toUtf8(); // three bytes each
    EXPECT_EQ(siblingPattern(folder + wide, "."), folder + wide.left(246) + ".XXXXXX");
    EXPECT_EQ(
        siblingPattern(folder + wide, ".before-save-"), folder + wide.left(234) + ".before-save-XXXXXX");
    const QByteArray four = "a" + QString::fromUcs4(U"\U0001F30A").toUtf8().repeated(63); // four bytes each
    EXPECT_EQ(siblingPattern(folder + four, "."), folder + four.left(245) + ".XXXXXX");
    // A path as long as the system takes leaves room for the ending too.
    const QByteArray deep = "/" + QByteArray(200, 'd').append('/').repeated(20);
    const QByteArray pattern = siblingPattern(deep + QByteArray(100, 'n'), ".before-save-");
    EXPECT_EQ(pattern.size(), PATH_MAX - 1);
    EXPECT_TRUE(pattern.startsWith(deep + "nn")) << pattern.size();
}

TEST(ReplacingFile, ALinkLoopIsRefused)
{
    TempFolder folder;
    ASSERT_TRUE(makeLink("b.lum", folder.filePath("a.lum")));
    ASSERT_TRUE(makeLink("a.lum", folder.filePath("b.lum")));
    ASSERT_TRUE(writeFile(folder.filePath("source.RAW"), "new"));
    FileFailure failure;
    EXPECT_FALSE(replaceFileContents(folder.filePath("a.lum"), "new", &failure));
    EXPECT_EQ(failure.error, ELOOP);
    EXPECT_FALSE(moveFileOver(folder.filePath("source.RAW"), folder.filePath("a.lum"), &failure));
    EXPECT_EQ(failure.error, ELOOP);
    EXPECT_TRUE(QFileInfo(folder.filePath("a.lum")).isSymLink());
    EXPECT_EQ(readFile(folder.filePath("source.RAW")), "new");
}

TEST(ReplacingFile, CopyKeepsTheSourceAndMoveTakesIt)
{
    TempFolder folder;
    // Larger than one piece of the copy.
    const QByteArray bytes = patternBytes((1 << 20) + 3);
    const QString source = folder.filePath("a.RAW");
    ASSERT_TRUE(writeFile(source, bytes));
    ASSERT_TRUE(writeFile(folder.filePath("b.RAW"), "old"));

    EXPECT_TRUE(copyFileOver(source, folder.filePath("b.RAW")));
    EXPECT_EQ(readFile(folder.filePath("b.RAW")), bytes);
    EXPECT_EQ(readFile(source), bytes);

    EXPECT_TRUE(moveFileOver(source, folder.filePath("c.RAW")));
    EXPECT_EQ(readFile(folder.filePath("c.RAW")), bytes);
    EXPECT_EQ(entries(folder), (QStringList{"b.RAW", "c.RAW"}));
}

TEST(ReplacingFile, MovesAcrossFileSystems)
{
    TempFolder folder;
    struct stat here { };
    struct stat shm { };
    if (::stat(QFile::encodeName(folder.path()).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    QTemporaryDir other(QStringLiteral("/dev/shm/lumora-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QString source = other.filePath("a.RAW");
    ASSERT_TRUE(writeFile(source, "capture"));
    ASSERT_TRUE(writeFile(folder.filePath("a.RAW"), "old"));
    EXPECT_TRUE(moveFileOver(source, folder.filePath("a.RAW")));
    EXPECT_EQ(readFile(folder.filePath("a.RAW")), "capture");
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(entries(folder), QStringList{"a.RAW"});
}

TEST(ReplacingFile, FailuresNameTheStepAndLeaveTheTarget)
{
    TempFolder folder;
    const QString target = folder.filePath("kept.RAW");
    ASSERT_TRUE(writeFile(target, "kept"));
    ASSERT_TRUE(writeFile(folder.filePath("there.RAW"), "there"));
    struct Case {
        const char* what;
        bool move;
        QString source;
        QString target;
        FileFailure::Step step;
    };
    const std::vector<Case> cases = {
        {"copy of a missing source", false, folder.filePath("gone.RAW"), target, FileFailure::Open},
        {"copy into a missing folder", false, folder.filePath("there.RAW"), folder.filePath("no/x.RAW"),
            FileFailure::Open},
        {"move of a missing source", true, folder.filePath("gone.RAW"), target, FileFailure::Write},
        {"move into a missing folder", true, folder.filePath("there.RAW"), folder.filePath("no/x.RAW"),
            FileFailure::Write},
        {"copy to no name", false, folder.filePath("there.RAW"), QString(), FileFailure::Open},
        {"move to no name", true, folder.filePath("there.RAW"), QString(), FileFailure::Open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileFailure failure{FileFailure::Read, 0, {}}; // a step no case expects
        EXPECT_FALSE(
            c.move ? moveFileOver(c.source, c.target, &failure) : copyFileOver(c.source, c.target, &failure));
        EXPECT_EQ(failure.step, c.step);
        EXPECT_EQ(failure.error, ENOENT);
        EXPECT_EQ(readFile(target), "kept");
        EXPECT_EQ(readFile(folder.filePath("there.RAW")), "there");
    }
    EXPECT_EQ(entries(folder), (QStringList{"kept.RAW", "there.RAW"}));
}

using test::kColleagueGroup;
using test::kColleagueUser;
using test::kSaverGroup;
using test::kSaverUser;
using test::kSharedGroup;
using test::userName;

// Files of other users: only root may make them, or become another user.
class ReplacingFileOwner : public testing::Test {
protected:
    void SetUp() override
    {
        if (!test::cannotSwitchUser().isEmpty())
            GTEST_SKIP() << test::cannotSwitchUser().toStdString();
        // A folder the saver may write into as a member of its group, as a
        // shared cruise folder is.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_TRUE(giveTo(shared, 0, kSharedGroup, 0775));
    }

    test::OtherUserRun runAsSaver(const std::function<QByteArray()>& work) const
    {
        return test::runAsOtherUser(kSaverUser, kSaverGroup, {kSharedGroup}, shared, work);
    }

    // A colleague's file in the shared folder, which the group may write.
    QString colleaguesFile() const
    {
        const QString file = shared + "/theirs.lum";
        EXPECT_TRUE(writeFile(file, "earlier"));
        EXPECT_TRUE(giveTo(file, kColleagueUser, kSharedGroup, 0664));
        return file;
    }

    TempFolder folder;
    const QString shared = folder.filePath("shared");
};

// Root may give a file to anybody: another user's file keeps its owner, group
// and rights, set-id bits included, by every way of saving.
TEST_F(ReplacingFileOwner, RootKeepsAnotherUsersOwnerAndGroup)
{
    for (const bool throughLink : {false, true}) {
        for (const Way way : {Replace, Copy, Move}) {
            SCOPED_TRACE(testing::Message() << "way " << way << (throughLink ? " through a link" : ""));
            TempFolder here;
            const SaveScene scene(here, "theirs.lum", "earlier", throughLink);
            ASSERT_TRUE(scene.made);
            ASSERT_TRUE(giveTo(scene.file, kColleagueUser, kColleagueGroup, 06750));
            FileFailure failure;
            ASSERT_TRUE(saveBy(way, scene.source, scene.name, &failure)) << failure.error;
            EXPECT_EQ(readFile(scene.file), "new");
            EXPECT_EQ(ownerOf(scene.file), "61005:61006 6750");
            EXPECT_EQ(QFileInfo(scene.name).isSymLink(), throughLink);
            EXPECT_EQ(entries(here).size(), 1 + (throughLink ? 1 : 0) + (way == Move ? 0 : 1))
                << entries(here).join(' ').toStdString();
        }
    }
}

// A member of a shared group folder who saves a colleague's file, which the
// group may write, writes into it: the colleague keeps the file (and its
// second name). The saver's own file keeps the shared group the saver gave it.
TEST_F(ReplacingFileOwner, AGroupMemberSavesAColleaguesFileWithoutTakingIt)
{
    struct OwnerCase {
        const char* file;
        const char* savedTo; // the name saved to: the file or a link to it
        uid_t user;
        QByteArray owner; // before and after
    };
    const std::vector<OwnerCase> cases = {
        {"theirs.lum", "theirs.lum", kColleagueUser, "61005:61002 664"},
        {"linked.lum", "link.lum", kColleagueUser, "61005:61002 664"},
        {"mine.lum", "mine.lum", kSaverUser, "61001:61002 664"},
    };
    const QString source = shared + "/source.RAW";
    for (const Way way : {Replace, Copy, Move}) {
        SCOPED_TRACE(testing::Message() << "way " << way);
        for (const OwnerCase& c : cases) {
            const QString file = shared + '/' + c.file;
            ASSERT_TRUE(writeFile(file, "earlier"));
            ASSERT_TRUE(giveTo(file, c.user, kSharedGroup, 0664));
            // A second name for the same file, which writing into it reaches.
            ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                          QFile::encodeName(shared + "/second-" + c.file).constData()),
                0);
            ASSERT_TRUE(QString(c.savedTo) == c.file || makeLink(c.file, shared + '/' + c.savedTo));
        }
        const test::OtherUserRun run = runAsSaver([&] {
            QByteArray seen;
            for (const OwnerCase& c : cases) {
                writeFile(source, "new");
                FileFailure failure;
                const bool saved = saveBy(way, source, shared + '/' + c.savedTo, &failure);
                seen += QByteArray(c.savedTo) + (saved ? " saved" : " failed ")
                    + (saved ? QByteArray() : QByteArray::number(failure.error)) + '\n';
            }
            QFile::remove(source);
            return seen;
        });
        if (!run.ran)
            GTEST_SKIP() << run.skipped.toStdString();
        EXPECT_EQ(run.seen.toStdString(), "theirs.lum saved\nlink.lum saved\nmine.lum saved\n");
        for (const OwnerCase& c : cases) {
            SCOPED_TRACE(c.savedTo);
            const QString file = shared + '/' + c.file;
            EXPECT_EQ(readFile(file), "new");
            EXPECT_EQ(ownerOf(file), c.owner);
            EXPECT_EQ(QFileInfo(shared + '/' + c.savedTo).isSymLink(), QString(c.savedTo) != c.file);
            if (c.user != kSaverUser) {
                EXPECT_EQ(readFile(shared + "/second-" + c.file), "new") << "written into, not replaced";
            }
            QFile::remove(shared + "/second-" + c.file);
            QFile::remove(shared + '/' + c.savedTo);
            QFile::remove(file);
        }
        EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList())
            << "nothing is left beside the files";
    }
}

// A file the saver may not write is refused by every way of saving, for the
// true reason: a colleague's file that only they may write is not read-only.
TEST_F(ReplacingFileOwner, AFileTheSaverMayNotWriteIsRefusedForItsReason)
{
    struct RefusalCase {
        const char* file;
        uid_t user;
        gid_t group;
        mode_t mode;
        QByteArray owner;
        QByteArray reason;
    };
    const std::vector<RefusalCase> cases = {
        {"theirs.lum", kColleagueUser, kColleagueGroup, 0644, "61005:61006 644",
            "The file belongs to another user (" + userName(kColleagueUser)
                + ") and may not be written by this one (" + userName(kSaverUser) + ")."},
        {"theirs-locked.lum", kColleagueUser, kSharedGroup, 0444, "61005:61002 444",
            "The file is read-only."},
        {"mine.lum", kSaverUser, kSaverGroup, 0444, "61001:61001 444", "The file is read-only."},
        // Written into, the file is first copied aside: one the saver may
        // write but not read is refused before anything is written.
        {"theirs-unread.lum", kColleagueUser, kSharedGroup, 0620, "61005:61002 620",
            "The file belongs to another user (" + userName(kColleagueUser)
                + ") and may be written but not read by this one (" + userName(kSaverUser)
                + "): a save into it must first keep a copy of what it holds."},
    };
    QByteArray expected;
    for (const RefusalCase& c : cases) {
        const QString file = shared + '/' + c.file;
        ASSERT_TRUE(writeFile(file, "earlier"));
        ASSERT_TRUE(giveTo(file, c.user, c.group, c.mode));
        for (const Way way : {Replace, Copy, Move})
            expected += QByteArray(c.file) + " way " + QByteArray::number(way) + " refused at "
                + QByteArray::number(FileFailure::Open) + ' ' + QByteArray::number(EACCES) + ": " + c.reason
                + '\n';
    }
    const QString source = shared + "/source.RAW";
    const test::OtherUserRun run = test::runAsOtherUser(kSaverUser, kSaverGroup, {kSharedGroup}, shared, [&] {
        QByteArray seen;
        for (const RefusalCase& c : cases) {
            for (const Way way : {Replace, Copy, Move}) {
                const QString file = shared + '/' + c.file;
                writeFile(source, "new");
                FileFailure failure;
                const bool saved = saveBy(way, source, file, &failure);
                seen += QByteArray(c.file) + " way " + QByteArray::number(way)
                    + (saved ? " saved" : " refused at ") + QByteArray::number(failure.step) + ' '
                    + QByteArray::number(failure.error) + ": " + writeRefusalText(file).toUtf8() + '\n';
            }
        }
        QFile::remove(source);
        return seen;
    });
    if (!run.ran)
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(run.seen.toStdString(), expected.toStdString());
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(readFile(shared + '/' + c.file), "earlier");
        EXPECT_EQ(ownerOf(shared + '/' + c.file), c.owner);
    }
    EXPECT_EQ(
        QDir(shared).entryList(QDir::Files | QDir::Hidden).size(), static_cast<qsizetype>(cases.size()));
}

// Writing into a colleague's file fails part way (the disk fills): the file
// holds what it held, keeps its owner, and nothing is left beside it.
TEST_F(ReplacingFileOwner, AWriteIntoAColleaguesFileThatFailsLosesNothing)
{
    const QString file = colleaguesFile();
    const test::OtherUserRun run = runAsSaver([&]() -> QByteArray {
        ReplacingFile replacing(file);
        if (!replacing.isOpen() || !writeAll(replacing.fd(), patternBytes(4096).constData(), 4096))
            return "not written";
        const test::FileSizeLimit fullDisk(16); // room for the earlier contents, not the new
        if (!fullDisk.isActive())
            return "no limit";
        return replacing.commit() ? "committed" : "failed " + QByteArray::number(replacing.error());
    });
    if (!run.ran)
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(run.seen.toStdString(), "failed " + std::to_string(EFBIG));
    EXPECT_EQ(readFile(file), "earlier");
    EXPECT_EQ(ownerOf(file), "61005:61002 664");
    EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden), QStringList{"theirs.lum"});
}

// While a colleague's file is written into, the new contents wait in a file
// of the saver's own that nobody else may read or write: with the file's
// rights in the saver's group, others of that group could read them, or
// write into them before the commit copies them into the file.
TEST_F(ReplacingFileOwner, TheNewContentsOfAColleaguesFileStayPrivateUntilTheCommit)
{
    const QString file = colleaguesFile();
    const test::OtherUserRun run = runAsSaver([&]() -> QByteArray {
        ReplacingFile replacing(file);
        if (!replacing.isOpen() || !writeAll(replacing.fd(), "new", 3))
            return "not opened";
        QByteArray seen;
        for (const QString& name : QDir(shared).entryList(QDir::Files | QDir::Hidden)) {
            struct stat info { };
            if (name != "theirs.lum"
                && ::stat(QFile::encodeName(shared + '/' + name).constData(), &info) == 0)
                seen += QByteArray::number(info.st_mode & 07777, 8) + ' ';
        }
        return seen + (replacing.commit() ? "committed" : "failed");
    });
    if (!run.ran)
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(run.seen.toStdString(), "600 committed");
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(ownerOf(file), "61005:61002 664");
}

// Writing into a colleague's file fails, and so does writing its earlier
// contents back (the disk went bad under it): the copy that holds them stays
// beside the file, and the failure names it for the user's box.
TEST_F(ReplacingFileOwner, AFailedWriteIntoAColleaguesFileNamesTheCopyOfWhatItHeld)
{
    const QString file = colleaguesFile();
    const test::OtherUserRun run = runAsSaver([&]() -> QByteArray {
        failingFlushes = QFile::encodeName(file).toStdString();
        FileFailure failure;
        const bool saved = replaceFileContents(file, "new", &failure);
        failingFlushes.clear();
        if (saved)
            return "saved";
        return QByteArray::number(failure.error) + '\n' + failure.keptCopy.toUtf8() + '\n'
            + failureText(failure).toUtf8();
    });
    if (!run.ran)
        GTEST_SKIP() << run.skipped.toStdString();
    const QList<QByteArray> seen = run.seen.split('\n');
    ASSERT_EQ(seen.size(), 3) << run.seen.toStdString();
    EXPECT_EQ(seen[0].toInt(), EIO);
    const QString copy = QString::fromUtf8(seen[1]);
    EXPECT_TRUE(copy.startsWith(file + ".before-save-")) << copy.toStdString();
    EXPECT_EQ(readFile(copy), "earlier");
    EXPECT_EQ(seen[2].toStdString(),
        "Input/output error. The file may be incomplete: what it held before this save is kept in "
            + copy.toStdString() + ".");
    EXPECT_EQ(ownerOf(file), "61005:61002 664");
}

// A colleague's file with a name as long as the folder takes is written
// into by every way: the new contents and the copy of what it held each take
// a name that fits, and nothing is left beside it. 240 bytes left room for
// the one and not for the other, so the save failed at its end.
TEST_F(ReplacingFileOwner, AColleaguesFileWithANameAsLongAsTheFolderTakesIsWrittenInto)
{
    const QString source = shared + "/source.RAW";
    QByteArray expected;
    for (const QString& name : longNames()) {
        ASSERT_TRUE(writeFile(shared + '/' + name, "earlier"));
        ASSERT_TRUE(giveTo(shared + '/' + name, kColleagueUser, kSharedGroup, 0664));
        for (const Way way : {Replace, Copy, Move})
            expected += QByteArray::number(QFile::encodeName(name).size()) + " way " + QByteArray::number(way)
                + " saved\n";
    }
    const test::OtherUserRun run = runAsSaver([&] {
        QByteArray seen;
        for (const QString& name : longNames()) {
            for (const Way way : {Replace, Copy, Move}) {
                writeFile(source, "new");
                FileFailure failure;
                const bool saved = saveBy(way, source, shared + '/' + name, &failure);
                seen += QByteArray::number(QFile::encodeName(name).size()) + " way " + QByteArray::number(way)
                    + (saved ? " saved" : " failed " + QByteArray::number(failure.error)) + '\n';
            }
        }
        QFile::remove(source);
        return seen;
    });
    if (!run.ran)
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_EQ(run.seen.toStdString(), expected.toStdString());
    for (const QString& name : longNames()) {
        EXPECT_EQ(readFile(shared + '/' + name), "new");
        EXPECT_EQ(ownerOf(shared + '/' + name), "61005:61002 664");
    }
    QStringList names = longNames();
    names.sort();
    EXPECT_EQ(QDir(shared).entryList(QDir::Files | QDir::Hidden, QDir::Name), names)
        << "nothing is left beside the files";
}

// A name's start up to a cut between characters, and what follows it.
bool startsWithPartOf(const QByteArray& sibling, const QByteArray& name, const QByteArray& ending)
{
    const qsizetype end = sibling.lastIndexOf(ending);
    return end > 0 && name.startsWith(sibling.left(end)) && sibling.size() == end + ending.size() + 6
        && QUtf8StringView(sibling).isValidUtf8();
}

// While a colleague's long-named file is written into, the new contents wait
// under its name's start; when the write and the write back fail, the copy
// of what it held stays under its name's start too, and the failure names it.
TEST_F(ReplacingFileOwner, TheFilesBesideALongNamedColleaguesFileAreNamedFromIt)
{
    for (const QString& name : longNames()) {
        const QByteArray encoded = QFile::encodeName(name);
        SCOPED_TRACE(testing::Message() << encoded.size() << " bytes");
        const QString file = shared + '/' + name;
        ASSERT_TRUE(writeFile(file, "earlier"));
        ASSERT_TRUE(giveTo(file, kColleagueUser, kSharedGroup, 0664));
        const test::OtherUserRun run = runAsSaver([&]() -> QByteArray {
            ReplacingFile replacing(file);
            if (!replacing.isOpen() || !writeAll(replacing.fd(), "new", 3))
                return "not opened " + QByteArray::number(replacing.error());
            QByteArray beside;
            for (const QString& other : QDir(shared).entryList(QDir::Files | QDir::Hidden))
                if (other != name)
                    beside = QFile::encodeName(other);
            failingFlushes = QFile::encodeName(file).toStdString();
            const bool committed = replacing.commit();
            failingFlushes.clear();
            if (committed)
                return "committed";
            const FileFailure failure{FileFailure::Write, replacing.error(), replacing.keptCopy()};
            return beside + '\n' + QFile::encodeName(failure.keptCopy) + '\n' + failureText(failure).toUtf8();
        });
        if (!run.ran)
            GTEST_SKIP() << run.skipped.toStdString();
        const QList<QByteArray> seen = run.seen.split('\n');
        ASSERT_EQ(seen.size(), 3) << run.seen.toStdString();
        EXPECT_TRUE(startsWithPartOf(seen[0], encoded, ".")) << seen[0].toStdString();
        const QByteArray copy = seen[1];
        EXPECT_TRUE(copy.startsWith(QFile::encodeName(shared) + '/'));
        const QByteArray copyName = copy.mid(QFile::encodeName(shared).size() + 1);
        EXPECT_TRUE(startsWithPartOf(copyName, encoded, ".before-save-")) << copyName.toStdString();
        EXPECT_EQ(readFile(QFile::decodeName(copy)), "earlier");
        EXPECT_EQ(seen[2].toStdString(),
            "Input/output error. The file may be incomplete: what it held before this save is kept in "
                + copy.toStdString() + ".");
        QFile::remove(QFile::decodeName(copy));
        QFile::remove(file);
    }
}

} // namespace
} // namespace lumora
