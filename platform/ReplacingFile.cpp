#include "platform/ReplacingFile.h"

#include "platform/FileOverwrite.h"
#include "platform/RegularFile.h"
#include "platform/SiblingName.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora {

namespace {

// As many links as the system itself follows in one name.
constexpr int kMostLinks = 40;

bool fail(FileFailure* failure, FileFailure::Step step, int error)
{
    if (failure)
        *failure = {step, error, {}};
    return false;
}

// Root passes every permission check, so for root the file's own bits say
// whether it was made read-only: the owner's bit on a file root owns, any
// write bit on another user's file.
bool rightsAllowWriting(const struct stat& info)
{
    if (::geteuid() != 0)
        return true;
    const mode_t writeBits = info.st_uid == 0 ? S_IWUSR : (S_IWUSR | S_IWGRP | S_IWOTH);
    return (info.st_mode & writeBits) != 0;
}

bool sameOwner(const struct stat& a, const struct stat& b)
{
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

// A new file takes the owner and group of the one it replaces where this user
// may give them: root any, the owner a group they are a member of. True when
// it then has both.
bool takeOwner(int fd, const struct stat& replaced)
{
    struct stat now { };
    if (::fstat(fd, &now) != 0)
        return false;
    return sameOwner(now, replaced) || ::fchown(fd, replaced.st_uid, replaced.st_gid) == 0;
}

// Whether this user may give a new file the owner and group of `info`: root
// any, the owner only a group they belong to. Where not, a save writes into
// the file instead of renaming a new one over it.
bool mayGiveOwner(const struct stat& info)
{
    const uid_t user = ::geteuid();
    if (user == 0)
        return true;
    if (info.st_uid != user)
        return false;
    if (info.st_gid == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got;
}

bool mayRead(const QByteArray& name)
{
    return ::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0;
}

QString userName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

} // namespace

QString linkedFile(const QString& path, int* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return {};
    }
    QByteArray current = QFile::encodeName(path);
    std::vector<char> buffer(PATH_MAX);
    for (int links = 0; links <= kMostLinks; ++links) {
        const ssize_t size = ::readlink(current.constData(), buffer.data(), buffer.size());
        if (size < 0 || static_cast<size_t>(size) >= buffer.size())
            return QFile::decodeName(current); // not a link (or none the system could follow either)
        QByteArray next(buffer.data(), size);
        // Not tidied: ".." after a linked folder means what it means to the system.
        if (!next.startsWith('/')) {
            const qsizetype slash = current.lastIndexOf('/');
            next.prepend(current.left(slash + 1));
        }
        current = next;
    }
    if (error)
        *error = ELOOP;
    return {};
}

int writeRefusal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0; // nothing the user protected; what is in the way fails on its own
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    if (!rightsAllowWriting(info))
        return EACCES;
    // A file written into in place has its contents copied aside first, so
    // that a failure part way loses nothing: one this user may not read is
    // refused now, not after all the work.
    if (!mayGiveOwner(info) && !mayRead(name))
        return EACCES;
    return 0;
}

QString writeRefusalText(const QString& path)
{
    const int refusal = writeRefusal(path);
    if (refusal == 0)
        return {};
    struct stat info { };
    const QByteArray name = QFile::encodeName(path);
    if (refusal != EACCES || ::lstat(name.constData(), &info) != 0)
        return fileErrorReason(refusal);
    const uid_t user = ::geteuid();
    const bool mayWrite
        = ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0 && rightsAllowWriting(info);
    if (mayWrite) {
        const QString copyNeeded
            = QStringLiteral(": a save into it must first keep a copy of what it holds.");
        if (info.st_uid == user)
            return QStringLiteral("The file may be written but not read by this user (") + userName(user)
                + QLatin1Char(')') + copyNeeded;
        return QStringLiteral("The file belongs to another user (") + userName(info.st_uid)
            + QStringLiteral(") and may be written but not read by this one (") + userName(user)
            + QLatin1Char(')') + copyNeeded;
    }
    // Root is refused only a file made read-only. Anybody else is refused as
    // well the file of another user who may write it while this one may not.
    if (user == 0 || info.st_uid == user || (info.st_mode & S_IWUSR) == 0)
        return QStringLiteral("The file is read-only.");
    return QStringLiteral("The file belongs to another user (") + userName(info.st_uid)
        + QStringLiteral(") and may not be written by this one (") + userName(user) + QStringLiteral(").");
}

int replaceRefusal(const QString& target)
{
    int error = 0;
    const QString file = linkedFile(target, &error);
    if (file.isEmpty())
        return error;
    // The name's own way first: a folder on it that is a file (ENOTDIR), or
    // one this user may not search, says so here. Asked later of the folder,
    // the same fault would read as a folder that may not be written.
    struct stat info { };
    if (::stat(QFile::encodeName(file).constData(), &info) != 0 && errno != ENOENT)
        return errno;
    if (const int refusal = nonRegularRefusal(file); refusal != 0)
        return refusal;
    if (const int refusal = writeRefusal(file); refusal != 0)
        return refusal;
    // The new contents are made beside the file (and, written into it, the
    // copy of what it held): its folder must take new files.
    return folderRefusal(file);
}

int folderRefusal(const QString& file)
{
    // A missing folder gives ENOENT here.
    const QByteArray folder = QFile::encodeName(QFileInfo(file).path());
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return errno;
    // Root may make files in any folder: one the user made read-only keeps
    // what it holds all the same, as a read-only file does.
    struct stat info { };
    if (::stat(folder.constData(), &info) == 0 && !rightsAllowWriting(info))
        return EACCES;
    return 0;
}

bool asksBeforeReplacing(const QString& target)
{
    return QFileInfo::exists(target) && replaceRefusal(target) == 0;
}

QString saveTargetText(const QString& target, const QString& line)
{
    const QString named = line.isEmpty() ? target : line;
    const QString file = linkedFile(target);
    QString refusal = file.isEmpty() ? QString() : writeRefusalText(file);
    // Root is refused only a folder made read-only, which the system's own
    // reason ("Permission denied") would leave unexplained.
    if (refusal.isEmpty() && !file.isEmpty() && ::geteuid() == 0 && folderRefusal(file) == EACCES)
        refusal = QStringLiteral("The folder ") + QFileInfo(file).path() + QStringLiteral(" is read-only.");
    return refusal.isEmpty() ? named : named + QLatin1Char('\n') + refusal;
}

ReplacingFile::ReplacingFile(const QString& target)
{
    target_ = linkedFile(target, &error_);
    if (target_.isEmpty())
        return;
    error_ = replaceRefusal(target_);
    if (error_ != 0)
        return;
    struct stat existing { };
    const bool replaces
        = ::stat(QFile::encodeName(target_).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    temp_ = siblingPattern(QFile::encodeName(target_), ".");
    fd_ = ::mkstemp(temp_.data());
    created_ = fd_ >= 0;
    if (!created_) {
        error_ = errno;
        return;
    }
    // The new file keeps the owner, group and access rights of the one it
    // replaces; the rights come after the owner, whose change clears the
    // set-id bits. A file this user may not give its owner is written into
    // instead, so a save never takes a file from its owner. The new file is
    // then never renamed into place and stays this user's alone (as mkstemp
    // made it): in this user's group, with the file's rights, others of that
    // group could read the new contents and write into them before the
    // commit copies them into the file.
    if (replaces)
        overwrites_ = !takeOwner(fd_, existing);
    if (overwrites_ && !mayRead(QFile::encodeName(target_))) {
        // The copy of the earlier contents could not be made at the commit.
        ::close(fd_);
        ::unlink(temp_.constData());
        fd_ = -1;
        created_ = false;
        error_ = EACCES;
        return;
    }
    ::fchmod(fd_, overwrites_ ? 0600 : replaces ? existing.st_mode & 07777 : 0644);
}

ReplacingFile::~ReplacingFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (created_ && !committed_)
        ::unlink(temp_.constData());
}

bool ReplacingFile::commit()
{
    const int fd = fd_;
    fd_ = -1;
    if (overwrites_) {
        QByteArray keptCopy;
        const bool written = overwriteFile(QFile::encodeName(target_), fd, &error_, &keptCopy);
        keptCopy_ = QFile::decodeName(keptCopy);
        ::close(fd);
        ::unlink(temp_.constData());
        created_ = false;
        return written;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error_ = errno;
        return false;
    }
    if (::rename(temp_.constData(), QFile::encodeName(target_).constData()) != 0) {
        error_ = errno;
        return false;
    }
    committed_ = true;
    return true;
}

namespace {

bool commitOrFail(ReplacingFile& out, FileFailure* failure)
{
    if (out.commit())
        return true;
    fail(failure, FileFailure::Write, out.error());
    if (failure)
        failure->keptCopy = out.keptCopy();
    return false;
}

} // namespace

QString keptCopyText(const QString& keptCopy)
{
    if (keptCopy.isEmpty())
        return {};
    return QStringLiteral("The file may be incomplete: what it held before this save is kept in ") + keptCopy
        + QLatin1Char('.');
}

QString withKeptCopy(const QString& text, const QString& keptCopy)
{
    const QString kept = keptCopyText(keptCopy);
    return kept.isEmpty() ? text : text + QLatin1Char('\n') + kept;
}

QString failureText(const FileFailure& failure)
{
    const QString kept = keptCopyText(failure.keptCopy);
    const QString reason = fileErrorReason(failure.error);
    return kept.isEmpty() ? reason : reason + QStringLiteral(". ") + kept;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool replaceFileContents(const QString& target, const QByteArray& bytes, FileFailure* failure)
{
    ReplacingFile out(target);
    if (!out.isOpen())
        return fail(failure, FileFailure::Open, out.error());
    if (!writeAll(out.fd(), bytes.constData(), static_cast<size_t>(bytes.size())))
        return fail(failure, FileFailure::Write, errno);
    return commitOrFail(out, failure);
}

bool copyFileOver(const QString& source, const QString& target, FileFailure* failure)
{
    // Never waited on: a FIFO or device at the source is refused unopened.
    int error = 0;
    const int in = openRegularFileDescriptor(source, error);
    if (in < 0)
        return fail(failure, FileFailure::Open, error != 0 ? error : notRegularFileError);
    ReplacingFile out(target);
    if (!out.isOpen()) {
        ::close(in);
        return fail(failure, FileFailure::Open, out.error());
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            break;
        if (got < 0 || !writeAll(out.fd(), buffer.data(), static_cast<size_t>(got))) {
            const int error = errno;
            ::close(in);
            return fail(failure, got < 0 ? FileFailure::Read : FileFailure::Write, error);
        }
    }
    ::close(in);
    return commitOrFail(out, failure);
}

namespace {

// The bytes of `source` in place of the file `target`, then the source gone:
// across file systems, and where the source may not take the owner of the
// file under the name.
bool copyAndRemove(const QString& source, const QString& target, FileFailure* failure)
{
    if (!copyFileOver(source, target, failure))
        return false;
    ::unlink(QFile::encodeName(source).constData());
    return true;
}

} // namespace

bool moveFileOver(const QString& source, const QString& target, FileFailure* failure)
{
    int error = 0;
    const QString file = linkedFile(target, &error);
    if (file.isEmpty())
        return fail(failure, FileFailure::Open, error);
    error = nonRegularRefusal(file);
    if (error == 0)
        error = nonRegularRefusal(source); // a FIFO or device is not carried over
    if (error == 0)
        error = writeRefusal(file);
    // The name is taken in the target's folder, by a rename as by a new
    // file. A missing folder fails at the rename, as it always has.
    if (const int folder = error == 0 ? folderRefusal(file) : 0; folder != 0 && folder != ENOENT)
        error = folder;
    if (error != 0)
        return fail(failure, FileFailure::Open, error);
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(file);
    // The file under the name keeps its owner, group and access rights: the
    // source takes them before it takes the name, so there is no moment with
    // others. The rights come after the owner, whose change clears the set-id
    // bits.
    struct stat existing { };
    struct stat moved { };
    const bool replaces = ::stat(to.constData(), &existing) == 0 && S_ISREG(existing.st_mode)
        && ::stat(from.constData(), &moved) == 0;
    const bool newOwner = replaces && !sameOwner(moved, existing);
    if (newOwner && ::chown(from.constData(), existing.st_uid, existing.st_gid) != 0)
        return copyAndRemove(source, file, failure);
    const bool newRights = replaces && (newOwner || (moved.st_mode & 07777) != (existing.st_mode & 07777));
    if (newRights)
        ::chmod(from.constData(), existing.st_mode & 07777);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    error = errno;
    if (newOwner)
        ::chown(from.constData(), moved.st_uid, moved.st_gid);
    if (newRights)
        ::chmod(from.constData(), moved.st_mode & 07777);
    if (error != EXDEV)
        return fail(failure, FileFailure::Write, error);
    return copyAndRemove(source, file, failure);
}

} // namespace lumora
