#include "platform/ReplacingFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora {

namespace {

bool fail(FileFailure* failure, FileFailure::Step step, int error)
{
    if (failure)
        *failure = {step, error};
    return false;
}

} // namespace

ReplacingFile::ReplacingFile(const QString& target) : target_(target)
{
    // A link stays a link: the file it names is the one replaced.
    const QFileInfo info(target);
    if (info.isSymLink() && info.exists())
        target_ = info.canonicalFilePath();
    // The new file keeps the access rights of the one it replaces.
    mode_t mode = 0644;
    struct stat existing { };
    if (::stat(QFile::encodeName(target_).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        mode = existing.st_mode & 07777;
    temp_ = QFile::encodeName(target_) + ".XXXXXX";
    fd_ = ::mkstemp(temp_.data());
    created_ = fd_ >= 0;
    if (!created_)
        error_ = errno;
    else
        ::fchmod(fd_, mode);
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

bool moveFileOver(const QString& source, const QString& target, FileFailure* failure)
{
    const QByteArray from = QFile::encodeName(source);
    if (::rename(from.constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return fail(failure, FileFailure::Write, errno);
    if (!copyFileOver(source, target, failure))
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace lumora
