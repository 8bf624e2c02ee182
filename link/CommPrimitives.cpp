// termios2 (TCGETS2/TCSETS2 with BOTHER) gives any baud rate, such as 14400.
// Its kernel header clashes with <termios.h>, so this file uses the kernel's
// definitions only and must not include <termios.h>.
#include "link/CommPrimitives.h"

#include "base/Global.h"
#include "platform/ComPortTable.h"

#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr int writeStallLimitMs = 10000;

// Ports whose RTS this program raises around each write.
std::mutex toggledMutex;
std::set<int> toggledHandles;

bool isToggled(int handle)
{
    std::lock_guard lock(toggledMutex);
    return toggledHandles.count(handle) != 0;
}

void setToggled(int handle, bool toggled)
{
    std::lock_guard lock(toggledMutex);
    if (toggled)
        toggledHandles.insert(handle);
    else
        toggledHandles.erase(handle);
}

// RTS up for the bytes of one write; down once they have left the line.
class RtsWhileWriting {
public:
    explicit RtsWhileWriting(int handle) : handle_(isToggled(handle) ? handle : invalidHandle)
    {
        if (handle_ != invalidHandle)
            rtsControl().setRts(handle_, true);
    }
    ~RtsWhileWriting()
    {
        if (handle_ == invalidHandle)
            return;
        rtsControl().drain(handle_);
        rtsControl().setRts(handle_, false);
    }
    RtsWhileWriting(const RtsWhileWriting&) = delete;
    RtsWhileWriting& operator=(const RtsWhileWriting&) = delete;

private:
    int handle_;
};

void reportFailure(bool report, const char* caption, int error = errno)
{
    if (report)
        showSystemError(QString::fromLatin1(caption), error);
    errno = error; // the caller tells a line that went away from other failures
}

// Standard rates keep their own code (some drivers handle only those); any
// other rate is passed as a number.
tcflag_t baudCode(int baud)
{
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return BOTHER;
    }
}

} // namespace

bool isStandardBaudRate(int baud)
{
    return baudCode(baud) != BOTHER;
}

namespace {

void makeRaw(termios2& t)
{
    t.c_iflag &= ~static_cast<tcflag_t>(
        IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(
        CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CLOCAL | CREAD;
    // Reads return at once with whatever is waiting.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

} // namespace

bool parseCommMode(const QString& text, CommMode& mode)
{
    const QStringList fields = text.split(u',');
    mode = CommMode{};
    bool baudOk = false;
    const int baud = fields.value(0).trimmed().toInt(&baudOk);
    if (baudOk && baud > 0)
        mode.baud = baud;

    CommMode parsed = mode;
    bool ok = baudOk && baud > 0 && (fields.size() == 4 || fields.size() == 5);
    if (ok) {
        const QString parity = fields[1].trimmed().toUpper();
        ok = parity.size() == 1 && QStringLiteral("NEOMS").contains(parity);
        if (ok)
            parsed.parity = parity[0].toLatin1();
    }
    if (ok) {
        parsed.dataBits = fields[2].trimmed().toInt(&ok);
        ok = ok && parsed.dataBits >= 5 && parsed.dataBits <= 8;
    }
    if (ok) {
        const QString stop = fields[3].trimmed();
        ok = stop == u"1" || stop == u"2";
        parsed.stopBits = stop.toInt();
    }
    if (ok && fields.size() == 5) {
        const QString flow = fields[4].trimmed().toLower();
        parsed.xonXoff = flow == u"x";
        parsed.rtsCts = flow == u"p";
        ok = parsed.xonXoff || parsed.rtsCts;
    }
    if (!ok) {
        qWarning("Refused serial mode \"%s\"; using N,8,1", qUtf8Printable(text));
        if (debugEnabled)
            debugLog(QStringLiteral("Refused serial mode \"%1\"; using N,8,1").arg(text));
        return false;
    }
    mode = parsed;
    return true;
}

QString commModeText(int baud, const QString& settings, uint8_t flowControl)
{
    const char* suffix = flowControl == 1 ? ",x" : flowControl == 2 ? ",p" : "";
    return QStringLiteral("%1,%2%3").arg(baud).arg(settings, QLatin1String(suffix));
}

CommLineFlags commLineFlags(const CommMode& mode)
{
    CommLineFlags flags;
    switch (mode.dataBits) {
    case 5:
        flags.cflag |= CS5;
        break;
    case 6:
        flags.cflag |= CS6;
        break;
    case 7:
        flags.cflag |= CS7;
        break;
    default:
        flags.cflag |= CS8;
        break;
    }
    switch (mode.parity) {
    case 'E':
        flags.cflag |= PARENB;
        break;
    case 'O':
        flags.cflag |= PARENB | PARODD;
        break;
    case 'M':
        flags.cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 'S':
        flags.cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (mode.stopBits == 2)
        flags.cflag |= CSTOPB;
    if (mode.rtsCts)
        flags.cflag |= CRTSCTS;
    if (mode.xonXoff)
        flags.iflag |= IXON | IXOFF;
    return flags;
}

bool openCommPort(
    int& handle, uint16_t number, int baud, const QString& settings, uint8_t flowControl, bool reportErrors)
{
    const QString path = ComPortTable::devicePath(number);
    if (path.isEmpty()) {
        handle = invalidHandle;
        reportFailure(reportErrors, "System Error: Could Not Open Comm Port", ENOENT);
        return false;
    }
    return openCommDevice(handle, path, commModeText(baud, settings, flowControl), reportErrors);
}

bool openCommDevice(int& handle, const QString& path, const QString& modeText, bool reportErrors)
{
    handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        handle = invalidHandle;
        reportFailure(reportErrors, "System Error: Could Not Open Comm Port");
        return false;
    }
    // Exclusive use: TIOCEXCL keeps other programs out (root excepted), the
    // lock keeps out other instances of this program whoever runs them.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        reportFailure(
            reportErrors, "System Error: Could Not Open Comm Port", errno == EWOULDBLOCK ? EBUSY : errno);
        return false;
    }
    ::ioctl(handle, TIOCEXCL);

    termios2 settings{};
    if (::ioctl(handle, TCGETS2, &settings) != 0) {
        reportFailure(reportErrors, "System Error: Could Not Get Comm State");
        return false;
    }
    CommMode mode;
    parseCommMode(modeText, mode); // a refused text leaves N,8,1
    makeRaw(settings);
    const CommLineFlags flags = commLineFlags(mode);
    settings.c_cflag |= flags.cflag;
    settings.c_iflag |= flags.iflag;
    const tcflag_t code = baudCode(mode.baud);
    settings.c_cflag |= code;
    settings.c_ispeed = static_cast<speed_t>(mode.baud);
    settings.c_ospeed = static_cast<speed_t>(mode.baud);
    if (::ioctl(handle, TCSETS2, &settings) != 0) {
        reportFailure(reportErrors, "System Error: Could Not Set Comm State");
        return false;
    }
    // DTR asserted; RTS only while transmitting (see RtsControl), or, with
    // RTS/CTS handshake, as the driver's flow control says. Modem-line calls
    // fail on pseudo-terminals, which is harmless.
    int lines = mode.rtsCts ? TIOCM_DTR | TIOCM_RTS : TIOCM_DTR;
    ::ioctl(handle, TIOCMBIS, &lines);
    const bool toggleHere = !mode.rtsCts && !rtsControl().driverToggles(handle);
    setToggled(handle, toggleHere);
    if (toggleHere)
        rtsControl().setRts(handle, false);
    return true;
}

RtsControl defaultRtsControl()
{
    RtsControl control;
    control.driverToggles = [](int handle) {
        serial_rs485 rs485{};
        // RTS up while sending, down after; receiving goes on meanwhile (the
        // instrument's line is RS-232, full duplex).
        rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND | SER_RS485_RX_DURING_TX;
        return ::ioctl(handle, TIOCSRS485, &rs485) == 0;
    };
    control.setRts = [](int handle, bool raised) {
        int rts = TIOCM_RTS;
        ::ioctl(handle, raised ? TIOCMBIS : TIOCMBIC, &rts);
    };
    control.drain = [](int handle) {
        // tcdrain(): TCSBRK with a non-zero argument sends no break.
        while (::ioctl(handle, TCSBRK, 1) != 0 && errno == EINTR) { }
    };
    return control;
}

RtsControl& rtsControl()
{
    static RtsControl control = defaultRtsControl();
    return control;
}

bool closeCommPort(int& handle)
{
    if (handle < 0)
        return true;
    ::ioctl(handle, TIOCNXCL); // the next opener must not find the device still locked
    setToggled(handle, false);
    return closeFile(handle);
}

bool readCommPort(int& handle, void* buffer, int& count, bool reportErrors)
{
    const ssize_t got = ::read(handle, buffer, static_cast<size_t>(std::max(count, 0)));
    if (got < 0) {
        count = 0;
        if (errno == EAGAIN || errno == EINTR)
            return true;
        reportFailure(reportErrors, "System Error: Could Not Read From Port");
        return false;
    }
    count = static_cast<int>(got);
    return true;
}

bool writeCommPort(int& handle, const void* bytes, int count, bool reportErrors)
{
    const auto* p = static_cast<const char*>(bytes);
    int left = std::max(count, 0);
    if (left == 0)
        return true;
    const RtsWhileWriting rts(handle);
    while (left > 0) {
        const ssize_t written = ::write(handle, p, static_cast<size_t>(left));
        if (written > 0) {
            p += written;
            left -= static_cast<int>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN) {
            reportFailure(reportErrors, "System Error: Could Not Write to Comm Port");
            return false;
        }
        // The driver's queue is full (or flow control holds the line): wait for room.
        pollfd ready{handle, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, writeStallLimitMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            reportFailure(reportErrors, "System Error: Could Not Write to Comm Port",
                polled == 0      ? ETIMEDOUT
                    : polled < 0 ? errno
                                 : EIO);
            return false;
        }
    }
    return true;
}

bool isLineGoneError(int error)
{
    // A pulled USB adapter, a dead instrument or a closed pseudo-terminal.
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

bool commInputCount(int& handle, int& count, bool reportErrors)
{
    count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0) {
        count = 0;
        reportFailure(reportErrors, "System Error: Could Not Get Comm Port Input Buffer Size");
        return false;
    }
    return true;
}

int commInputCount(int& handle)
{
    int count = 0;
    commInputCount(handle, count, true);
    return count;
}

bool startCommBreak(int& handle, bool reportLineGone)
{
    if (::ioctl(handle, TIOCSBRK) != 0) {
        const int error = errno;
        reportFailure(reportLineGone || !isLineGoneError(error),
            "System Error: Could Not Start Comm Port Break", error);
        return false;
    }
    return true;
}

bool clearCommBreak(int& handle, bool reportLineGone)
{
    if (::ioctl(handle, TIOCCBRK) != 0) {
        const int error = errno;
        reportFailure(reportLineGone || !isLineGoneError(error),
            "System Error: Could Not Clear Comm Port Break", error);
        return false;
    }
    return true;
}

bool commPortExists(int number)
{
    const QString path = ComPortTable::devicePath(number);
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

} // namespace lumora
