#include "platform/ReplacingFile.h"
#include "support/FileSizeLimit.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora {
namespace {

using test::patternBytes;
using test::readFile;
using test::TempFolder;
using test::writeFile;

QStringList entries(const TempFolder& folder)
{
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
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

// Every way a name can reach its file through links, for each way of saving.
TEST(ReplacingFile, EverySaveWritesTheFileALinkNames)
{
    enum Way { Replace, Copy, Move };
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
            const bool saved = way == Replace ? replaceFileContents(c.link, "new", &failure)
                : way == Copy                 ? copyFileOver(source, c.link, &failure)
                                              : moveFileOver(source, c.link, &failure);
            ASSERT_TRUE(saved) << failure.error;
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
            const QString file = folder.filePath("protected.lum");
            const QString name = throughLink ? folder.filePath("link.lum") : file;
            const QString source = folder.filePath("source.RAW");
            ASSERT_TRUE(writeFile(file, "kept"));
            ASSERT_TRUE(writeFile(source, "new"));
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
            ASSERT_TRUE(!throughLink || makeLink("protected.lum", name));
            FileFailure failure;
            bool saved = false;
            if (way == Open) {
                const ReplacingFile replacing(name);
                EXPECT_FALSE(replacing.isOpen());
                failure = {FileFailure::Open, replacing.error()};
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
        FileFailure failure{FileFailure::Read, 0}; // a step no case expects
        EXPECT_FALSE(
            c.move ? moveFileOver(c.source, c.target, &failure) : copyFileOver(c.source, c.target, &failure));
        EXPECT_EQ(failure.step, c.step);
        EXPECT_EQ(failure.error, ENOENT);
        EXPECT_EQ(readFile(target), "kept");
        EXPECT_EQ(readFile(folder.filePath("there.RAW")), "there");
    }
    EXPECT_EQ(entries(folder), (QStringList{"kept.RAW", "there.RAW"}));
}

} // namespace
} // namespace lumora
