// Uses the kernel's termios2 to read speeds such as 14400; <termios.h> clashes
// with it, so the raw set-up below works on termios2 too.
#include "support/Pty.h"

#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lumora::test {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // The remaining time is clamped to 0..INT_MAX ms to fit poll's int timeout; a deadline already
    // passed gives 0, so poll only checks and returns.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

} // namespace

Pty::Pty()
{
    // posix_openpt rather than openpty: <pty.h> pulls in <termios.h>.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[256] = {};
    // Any failed step closes the master, which leaves `isOpen()` false and the slave path empty.
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0
        || ::ptsname_r(master_, name, sizeof name) != 0) {
        closeMaster();
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // The fixture's own slave descriptor keeps the line alive and lets `slaveSettings` read it.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        closeMaster();
        return;
    }
    // Raw from the start, so nothing written before the code under test
    // configures the line is echoed back or held for a line end.
    termios2 t{};
    // If TCGETS2 fails, the slave stays in the kernel's default mode. VMIN 1 with VTIME 0 makes a
    // blocking read on the slave wait for at least one byte.
    if (::ioctl(slave_, TCGETS2, &t) == 0) {
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::ioctl(slave_, TCSETS2, &t);
    }
}

Pty::~Pty()
{
    closeMaster();
    if (slave_ >= 0)
        ::close(slave_);
}

void Pty::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    // Reset to -1 so that a second call, or the destructor after `closeMaster`, does nothing.
    master_ = -1;
}

bool Pty::write(const QByteArray& bytes, Deadline deadline)
{
    const auto end = Clock::now() + deadline;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0 && master_ >= 0) {
        // The master is non-blocking, so a write may take part of the bytes or none.
        const ssize_t written = ::write(master_, p, static_cast<size_t>(left));
        if (written > 0) {
            p += written;
            left -= written;
            continue;
        }
        // EAGAIN and EINTR mean the kernel's buffer is full or the call was interrupted, so the
        // loop waits for room; any other error fails at once.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd ready{master_, POLLOUT, 0};
        // A poll timeout, where no room appeared before the deadline, returns false.
        if (::poll(&ready, 1, millisecondsLeft(end)) == 0)
            return false;
    }
    // This is also false when the master was closed part way through.
    return left == 0;
}

int Pty::waitingAtSlave() const
{
    int waiting = 0;
    // FIONREAD on the slave counts bytes queued for its reader; it gives 0 when the slave is
    // closed or the ioctl fails.
    return slave_ >= 0 && ::ioctl(slave_, FIONREAD, &waiting) == 0 ? waiting : 0;
}

QByteArray Pty::readAvailable()
{
    QByteArray result;
    char buffer[4096];
    while (master_ >= 0) {
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        // On the non-blocking master, an empty line makes read fail with EAGAIN, which ends the
        // loop.
        if (got <= 0)
            break;
        result.append(buffer, got);
    }
    return result;
}

bool Pty::waitReadable(Deadline deadline)
{
    if (master_ < 0)
        return false;
    pollfd ready{master_, POLLIN, 0};
    // Checking POLLIN in revents means a hang-up or error alone counts as not readable.
    return ::poll(&ready, 1, static_cast<int>(deadline.count())) > 0 && (ready.revents & POLLIN);
}

QByteArray Pty::readExactly(qsizetype n, Deadline deadline)
{
    const auto end = Clock::now() + deadline;
    QByteArray result;
    while (result.size() < n && master_ >= 0) {
        char buffer[4096];
        const ssize_t got
            = ::read(master_, buffer, static_cast<size_t>(std::min<qsizetype>(n - result.size(), 4096)));
        if (got > 0) {
            result.append(buffer, got);
            continue;
        }
        if (!waitReadable(Deadline(millisecondsLeft(end))))
            break;
    }
    return result;
}

QByteArray Pty::readUntil(const QByteArray& terminator, Deadline deadline)
{
    const auto end = Clock::now() + deadline;
    QByteArray result;
    while (!result.endsWith(terminator) && master_ >= 0) {
        char byte;
        // Reading one byte at a time leaves nothing after the terminator consumed.
        if (::read(master_, &byte, 1) == 1) {
            result.append(byte);
            continue;
        }
        if (!waitReadable(Deadline(millisecondsLeft(end))))
            break;
    }
    return result;
}

QByteArray Pty::readUntilQuiet(Deadline quiet, Deadline deadline)
{
    const auto end = Clock::now() + deadline;
    QByteArray result;
    while (Clock::now() < end) {
        result += readAvailable();
        // It waits up to `quiet` but never past the overall deadline; a quiet spell with no bytes
        // ends the loop.
        if (!waitReadable(std::min(quiet, Deadline(millisecondsLeft(end)))))
            break;
    }
    // The last read picks up bytes that arrived just as the loop ended.
    return result + readAvailable();
}

SlaveSettings Pty::slaveSettings() const
{
    SlaveSettings settings;
    termios2 t{};
    // Settings stay all zero when the slave is closed or TCGETS2 fails.
    if (slave_ < 0 || ::ioctl(slave_, TCGETS2, &t) != 0)
        return settings;
    settings.iflag = t.c_iflag;
    settings.oflag = t.c_oflag;
    settings.cflag = t.c_cflag;
    settings.lflag = t.c_lflag;
    // termios2 keeps the speeds as plain baud numbers.
    settings.inputSpeed = t.c_ispeed;
    settings.outputSpeed = t.c_ospeed;
    settings.vmin = t.c_cc[VMIN];
    settings.vtime = t.c_cc[VTIME];
    return settings;
}

} // namespace lumora::test
