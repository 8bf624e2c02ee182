/*
 * Wraps POSIX descriptors and stdio streams for the link's file work, and reports each failed
 * system call in one information box whose text comes from systemErrorText. showSystemMessage
 * shows that box directly on the main thread and hands it to postToMainThread from any other
 * thread. Every write path goes through openRegularForWriting, which checks the name both before
 * and after opening and refuses anything that is not a regular file; openFileWrite and openStdFile
 * add the box on top of it. The read helpers return their byte count through a reference, and
 * readFileLine reads one byte at a time so that a line never consumes bytes past its terminator.
 */
#include "link/FilePrimitives.h"

#include "link/MainThreadBell.h"
#include "platform/Dialogs.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

const QString openFileCaption = QStringLiteral("System Error: Could Not Open File");

QByteArray fileNameBytes(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

} // namespace

QString systemErrorText(int error)
{
    // A name that holds no regular file is no system error: it has no number.
    if (error == notRegularFileError)
        return QStringLiteral("Error: ") + fileErrorReason(error);
    // For example, error 2 gives "Error# 2: " followed by the reason fileErrorReason returns for
    // 2.
    return QStringLiteral("Error# %1: %2").arg(error).arg(fileErrorReason(error));
}

void showSystemError(const QString& caption, int error)
{
    showSystemError(caption, error, QString());
}

void showSystemError(const QString& caption, int error, const QString& detail)
{
    QString text = systemErrorText(error);
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    showSystemMessage(caption, text);
}

void showSystemMessage(const QString& caption, const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no main thread to post to, so the box is shown on the
    // calling thread; the posted lambda copies text and caption because the caller's strings may
    // be gone before the main thread runs it.
    if (app && QThread::currentThread() != app->thread()) {
        // Dialogs belong to the main thread; a reader thread must not wait for one.
        postToMainThread(
            [text, caption] { dialogs().message(text, caption, ButtonsOk, MessageIcon::Information); });
        return;
    }
    dialogs().message(text, caption, ButtonsOk, MessageIcon::Information);
}

QString downloadEndedText(const QString& path)
{
    return QStringLiteral("The download of ") + path
        + QStringLiteral(" has ended; the part received was removed.");
}

int openRegularForWriting(const QString& fileName, int flags, int& error)
{
    // The name is refused before any open call, so a FIFO or device at the name is never opened at
    // all.
    error = nonRegularRefusal(fileName);
    if (error != 0)
        return -1;
    // O_NONBLOCK keeps the open itself from waiting on a FIFO that has no reader; the 0666 mode is
    // narrowed by the process umask.
    const int fd = ::open(
        fileNameBytes(fileName).constData(), flags | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // The struct is zero-initialised, so when fstat fails st_mode is 0, S_ISDIR is false and the
    // error becomes notRegularFileError.
    struct stat opened { };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        error = S_ISDIR(opened.st_mode) ? EISDIR : notRegularFileError;
        ::close(fd);
        return -1;
    }
    // Blocking mode comes back only once the descriptor is known to be a regular file, so later
    // writes block as usual; if F_GETFL fails, the flag stays set.
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

bool openFileRead(int& handle, const QString& fileName)
{
    // A failure here is reported with the current errno, because showSystemError's error argument
    // defaults to errno.
    handle = openWithoutWaiting(fileName);
    if (handle < 0) {
        handle = invalidHandle;
        showSystemError(openFileCaption);
        return false;
    }
    return true;
}

bool openRegularFileRead(int& handle, const QString& fileName, QString* failure)
{
    int error = 0;
    handle = openRegularFileDescriptor(fileName, error);
    if (handle >= 0)
        return true;
    handle = invalidHandle;
    // A zero error with no descriptor means the name was refused as not regular, rather than
    // failing in a system call.
    if (error == 0) {
        if (failure)
            *failure = QStringLiteral("not a regular file");
        else
            showMessage(QStringLiteral("Error: ") + fileName + QStringLiteral(" is not a regular file."),
                QStringLiteral("Lumora"), MessageIcon::Error);
    } else if (failure) {
        *failure = systemErrorText(error);
    } else {
        showSystemError(openFileCaption, error, fileName);
    }
    return false;
}

bool checkRegularFileRead(const QString& fileName)
{
    int handle = invalidHandle;
    if (!openRegularFileRead(handle, fileName))
        return false;
    closeFile(handle);
    return true;
}

int64_t openFileSize(int handle)
{
    struct stat info { };
    // A closed handle (-1) yields -1 without calling fstat.
    return handle >= 0 && ::fstat(handle, &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

bool openFileWrite(int& handle, const QString& fileName)
{
    int error = 0;
    handle = openRegularForWriting(fileName, O_WRONLY | O_TRUNC, error);
    if (handle < 0) {
        handle = invalidHandle;
        showSystemError(openFileCaption, error, fileName);
        return false;
    }
    return true;
}

bool closeFile(int& handle)
{
    if (handle < 0)
        return true;
    // One close only: on Linux the descriptor is gone even when close fails,
    // and a retry could close a descriptor another thread just received.
    const int result = ::close(handle);
    handle = invalidHandle;
    // EINTR counts as success because the descriptor is already released at that point.
    return result == 0 || errno == EINTR;
}

bool readFileBytes(int& handle, void* buffer, int& count, bool reportErrors)
{
    ssize_t got;
    // A negative count is clamped to 0, which makes the call a zero-byte read; an interrupted read
    // is retried.
    do
        got = ::read(handle, buffer, static_cast<size_t>(std::max(count, 0)));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        count = 0;
        if (reportErrors)
            showSystemError(QStringLiteral("System Error: Could Not Read From File"), error);
        // errno is restored because showing the box may make further calls that change it.
        errno = error;
        return false;
    }
    count = static_cast<int>(got);
    return true;
}

bool readFileLine(int& handle, char* buffer, int& count, bool reportErrors)
{
    // Worked case: a limit of 5 over "ab\r\ncd" gives count 3 and "ab\r"; the LF stays in the
    // file, and the next call returns it with count 1.
    const int limit = count;
    count = 0;
    while (count < limit) {
        int one = 1;
        if (!readFileBytes(handle, buffer + count, one, reportErrors))
            return false;
        // The end of the file ends the line early and returns true; count then holds the bytes
        // placed so far, which is 0 when the file was already at its end.
        if (one == 0)
            break;
        const char c = buffer[count++];
        if (c == '\r' || c == '\n')
            break;
    }
    return true;
}

bool writeFileBytes(int& handle, const void* bytes, int count)
{
    const auto* p = static_cast<const char*>(bytes);
    int left = std::max(count, 0);
    while (left > 0) {
        const ssize_t written = ::write(handle, p, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that makes no progress would loop for ever: it fails.
            showSystemError(
                QStringLiteral("System Error: Could Not Write to File"), written < 0 ? errno : EIO);
            return false;
        }
        // A partial write moves the pointer on, and the loop continues until every byte is written
        // or a call fails.
        p += written;
        left -= static_cast<int>(written);
        if (left > 0)
            showMessage(QStringLiteral("Could not send %1bytes").arg(left));
    }
    return true;
}

bool writeFileString(int& handle, const char* text)
{
    return writeFileBytes(handle, text, static_cast<int>(std::strlen(text)));
}

bool writeFileKeyValue(int& handle, const QString& key, const QString& value)
{
    const QByteArray line = (key + value).toLatin1() + "\r\n";
    return writeFileBytes(handle, line.constData(), static_cast<int>(line.size()));
}

FILE* openStdFile(const QString& fileName, bool append)
{
    int error = 0;
    const int fd = openRegularForWriting(fileName, O_RDWR | (append ? O_APPEND : O_TRUNC), error);
    // On success the stream owns the descriptor, and closing the stream closes it; the mode string
    // agrees with the append or truncate flag passed above.
    FILE* stream = fd >= 0 ? ::fdopen(fd, append ? "a+b" : "w+b") : nullptr;
    if (!stream) {
        if (fd >= 0) {
            // fdopen's reason is saved before close, which could overwrite errno.
            error = errno;
            ::close(fd);
        }
        showSystemError(openFileCaption, error, fileName);
        return nullptr;
    }
    // The buffer is set before any I/O on the stream, as setvbuf requires.
    std::setvbuf(stream, nullptr, _IOFBF, stdFileBufferSize);
    return stream;
}

bool writeStdFile(FILE* stream, const void* bytes, size_t count)
{
    // Zero bytes succeed even for a null stream, and no box is shown.
    if (count == 0)
        return true;
    if (!stream || std::fwrite(bytes, 1, count, stream) < count) {
        // A null stream is reported as EBADF, because no call has set errno.
        showSystemError(QStringLiteral("System Error: Could Not Write to File"), stream ? errno : EBADF);
        return false;
    }
    return true;
}

bool writeStdFileString(FILE* stream, const char* text)
{
    return writeStdFile(stream, text, std::strlen(text));
}

bool writeStdFileAnsi(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return writeStdFile(stream, bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool writeStdFileChar(FILE* stream, uint8_t byte)
{
    return writeStdFile(stream, &byte, 1);
}

bool writeStdFileKeyValue(FILE* stream, const QString& key, const QString& value)
{
    const QByteArray line = (key + value).toLatin1() + '\r';
    return writeStdFile(stream, line.constData(), static_cast<size_t>(line.size()));
}

bool closeStdFile(FILE* stream)
{
    // A null stream counts as a failure; fclose's result also reports a failed flush of the
    // buffered bytes.
    return stream && std::fclose(stream) == 0;
}

} // namespace lumora
