#include "platform/ReplacingFile.h"

#include "platform/FileOverwrite.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        *failure = {step, error};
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
    return rightsAllowWriting(info) ? 0 : EACCES;
}

QString writeRefusalText(const QString& path)
{
    const int refusal = writeRefusal(path);
    if (refusal == 0)
        return {};
    struct stat info { };
    if (refusal != EACCES || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString::fromLocal8Bit(std::strerror(refusal));
    // Root is refused only a file made read-only. Anybody else is refused as
    // well the file of another user who may write it while this one may not.
    const uid_t user = ::geteuid();
    if (user == 0 || info.st_uid == user || (info.st_mode & S_IWUSR) == 0)
        return QStringLiteral("The file is read-only.");
    return QStringLiteral("The file belongs to another user (") + userName(info.st_uid)
        + QStringLiteral(") and may not be written by this one (") + userName(user) + QStringLiteral(").");
}

ReplacingFile::ReplacingFile(const QString& target)
{
    target_ = linkedFile(target, &error_);
    if (target_.isEmpty())
        return;
    error_ = writeRefusal(target_);
    if (error_ != 0)
        return;
    struct stat existing { };
    const bool replaces
        = ::stat(QFile::encodeName(target_).constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    temp_ = QFile::encodeName(target_) + ".XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    created_ = fd_ >= 0;
    if (!created_) {
        error_ = errno;
        return;
    }
    // The new file keeps the owner, group and access rights of the one it
    // replaces; the rights come after the owner, whose change clears the
    // set-id bits. A file this user may not give its owner is written into
    // instead, so a save never takes a file from its owner.
    if (replaces)
        overwrites_ = !takeOwner(fd_, existing);
    ::fchmod(fd_, replaces ? existing.st_mode & 07777 : 0644);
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
        const bool written = overwriteFile(QFile::encodeName(target_), fd, &error_);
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
    return out.commit() || fail(failure, FileFailure::Write, out.error());
}

bool copyFileOver(const QString& source, const QString& target, FileFailure* failure)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(failure, FileFailure::Open, errno);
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
    return out.commit() || fail(failure, FileFailure::Write, out.error());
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
    error = writeRefusal(file);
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
