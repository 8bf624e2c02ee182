#include "platform/FileOverwrite.h"

#include "platform/ReplacingFile.h"
#include "platform/SiblingName.h"

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumora {

namespace {

// Every byte of `from` becomes the whole of `to`, on disk; errno tells why not.
bool copyWhole(int from, int to)
{
    if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0)
        return false;
    std::vector<char> buffer(1 << 20);
    off_t size = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!writeAll(to, buffer.data(), static_cast<size_t>(got)))
            return false;
        size += got;
    }
    return ::ftruncate(to, size) == 0 && ::fsync(to) == 0;
}

bool failWith(int* error, int file, int copy = -1)
{
    *error = errno;
    if (copy >= 0)
        ::close(copy);
    if (file >= 0)
        ::close(file);
    return false;
}

} // namespace

bool overwriteFile(const QByteArray& target, int contents, int* error, QByteArray* keptCopy)
{
    const int file = ::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
        return failWith(error, file);
    // Only this user may read the copy (as mkstemp makes it): it need not
    // belong to the file's group, and its contents are not theirs to widen.
    // Named apart from the new contents' file beside it ("<target>.XXXXXX"),
    // so a user who finds both after a crash knows which holds what.
    QByteArray copyName = siblingPattern(target, ".before-save-");
    const int copy = ::mkstemp(copyName.data());
    if (copy < 0)
        return failWith(error, file);
    if (!copyWhole(file, copy)) {
        const bool failed = failWith(error, file, copy); // errno before the unlink's
        ::unlink(copyName.constData());
        return failed;
    }
    if (copyWhole(contents, file)) {
        ::unlink(copyName.constData());
        ::close(copy);
        ::close(file); // the contents are on disk already
        return true;
    }
    const int writeError = errno;
    if (copyWhole(copy, file)) {
        ::unlink(copyName.constData());
    } else {
        qWarning("%s could not be written and may be incomplete; what it held is kept in %s",
            target.constData(), copyName.constData());
        if (keptCopy)
            *keptCopy = copyName;
    }
    ::close(copy);
    ::close(file);
    *error = writeError;
    return false;
}

} // namespace lumora
