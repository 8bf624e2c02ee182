#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

int openWithoutWaiting(const QString& fileName)
{
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int openRegularFileDescriptor(const QString& fileName, int& error)
{
    error = 0;
    // The look before the opening keeps devices and FIFOs unopened; the look
    // at what was opened catches one put in the file's place in between. A
    // name that cannot be looked at is left to the opening to explain.
    struct stat info { };
    if (::stat(QFile::encodeName(fileName).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return -1;
    const int fd = openWithoutWaiting(fileName);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat opened { };
    if (::fstat(fd, &opened) != 0)
        error = errno;
    else if (S_ISREG(opened.st_mode))
        return fd;
    ::close(fd);
    return -1;
}

bool openRegularFile(QFile& file, const QString& fileName, QString* reason)
{
    int error = 0;
    const int fd = openRegularFileDescriptor(fileName, error);
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    if (fd >= 0) {
        error = EIO;
        ::close(fd);
    }
    if (reason)
        *reason = error != 0 ? qt_error_string(error) : QStringLiteral("not a regular file");
    return false;
}

int nonRegularRefusal(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : notRegularFileError;
}

QString fileErrorReason(int error)
{
    if (error == notRegularFileError)
        return QStringLiteral("Not a regular file");
    char buffer[256];
    // GNU strerror_r: thread-safe, returns the message (possibly static).
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

} // namespace lumora
