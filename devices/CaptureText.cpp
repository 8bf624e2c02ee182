#include "devices/CaptureText.h"

#include "link/FilePrimitives.h"
#include "platform/Dialogs.h"

#include <cerrno>
#include <unistd.h>

namespace lumora {

namespace {

// A file goes to the instrument typed into its capture, line by line: a
// byte the capture takes for a key of its own (Ctrl-C ends the capture, the
// end-of-file byte ends the file, a backspace or a flow-control byte is no
// character of the file) would cut or change the instrument's copy, and what
// followed would be typed at its command prompt. Only text can be typed:
// printable characters, tab, CR and LF. Reads the file through `fd` without
// moving its position; the offset of the first byte that cannot be typed,
// -1 when there is none, or -2 when the file cannot be read (errno says why).
qint64 firstUntypableByte(int fd, uint8_t& byte)
{
    char buffer[65536];
    qint64 offset = 0;
    for (;;) {
        errno = 0;
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0)
            return -2;
        if (count == 0)
            return -1;
        for (ssize_t i = 0; i < count; ++i) {
            const auto c = static_cast<uint8_t>(buffer[i]);
            if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
                byte = c;
                return offset + i;
            }
        }
        offset += count;
    }
}

// The instrument's Capture takes lines of at most 255 characters: a longer
// one is split there, and its copy holds a line the file does not. Line
// ends are CR, LF or CR LF and are not counted. Reads the file through `fd`
// without moving its position; the first line too long (its number from 1
// and its length), number 0 when every line fits, or -1 when the file
// cannot be read (errno says why).
struct LongLine {
    qint64 number = 0;
    qint64 length = 0;
};

LongLine firstLongLine(int fd)
{
    char buffer[65536];
    qint64 offset = 0;
    LongLine line{1, 0};
    bool afterCr = false;
    for (;;) {
        errno = 0;
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0)
            return {-1, 0};
        if (count == 0)
            return line.length > captureLineLimit ? line : LongLine{};
        for (ssize_t i = 0; i < count; ++i) {
            const char c = buffer[i];
            if (c == '\n' && afterCr) { // the LF of a CR LF: the CR ended the line
                afterCr = false;
                continue;
            }
            afterCr = c == '\r';
            if (c != '\r' && c != '\n') {
                ++line.length;
                continue;
            }
            if (line.length > captureLineLimit)
                return line;
            line = {line.number + 1, 0};
        }
        offset += count;
    }
}

} // namespace

// Tells why a file holding a byte that cannot be typed is not sent (or that
// it could not be read); false when every byte can be typed.
bool refusedAsUntypable(int fd, const QString& path)
{
    uint8_t untypable = 0;
    const qint64 at = firstUntypableByte(fd, untypable);
    if (at == -1)
        return false;
    const int error = errno != 0 ? errno : EIO;
    if (at == -2)
        showSystemError(QStringLiteral("System Error: Could Not Read From File"), error,
            QStringLiteral("The file ") + path + QStringLiteral(" was not sent to the instrument."));
    else
        showMessage(QStringLiteral("The file ") + path
                + QStringLiteral(" cannot be sent to the instrument: it holds the byte 0x")
                + QStringLiteral("%1").arg(untypable, 2, 16, QLatin1Char('0')).toUpper()
                + QStringLiteral(" (at byte ") + QString::number(at)
                + QStringLiteral(").\rA file is typed into the instrument's Capture line by line, so it ")
                + QStringLiteral("may hold only text: printable characters, tabs and line ends. ")
                + QStringLiteral("A control byte would end the capture (0x03, 0x1A) or change the ")
                + QStringLiteral("instrument's copy.\rNothing was sent."),
            QStringLiteral("Lumora"), MessageIcon::Error);
    return true;
}

// Tells why a file with a line too long for the instrument is not sent;
// false when every line fits.
bool refusedForLongLine(int fd, const QString& path)
{
    const LongLine line = firstLongLine(fd);
    if (line.number == 0)
        return false;
    if (line.number < 0) {
        showSystemError(QStringLiteral("System Error: Could Not Read From File"), errno != 0 ? errno : EIO,
            QStringLiteral("The file ") + path + QStringLiteral(" was not sent to the instrument."));
        return true;
    }
    showMessage(QStringLiteral("The file ") + path
            + QStringLiteral(" cannot be sent to the instrument: its line ") + QString::number(line.number)
            + QStringLiteral(" is ") + QString::number(line.length)
            + QStringLiteral(
                " characters long.\rA file is typed into the instrument's Capture line by line, ")
            + QStringLiteral("and the instrument takes lines of at most ") + QString::number(captureLineLimit)
            + QStringLiteral(
                " characters: a longer line would be split in two in its copy.\rNothing was sent."),
        QStringLiteral("Lumora"), MessageIcon::Error);
    return true;
}

// A script is typed into the instrument's Capture as a file is: a line the
// instrument would split, or a character it would take for a key of its own
// (or that no byte stands for), changes its copy. Tells why the first such
// line is refused; false when every line can be typed.
bool refusedScriptLine(const QStringList& lines, const QString& name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        QString why;
        if (line.size() > captureLineLimit)
            why = QStringLiteral(" is ") + QString::number(line.size())
                + QStringLiteral(" characters long; the instrument takes lines of at most ")
                + QString::number(captureLineLimit) + QStringLiteral(" characters.");
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            if (why.isEmpty() && ((u < 0x20 && u != '\t') || u == 0x7F || u > 0xFF))
                why = QStringLiteral(" holds the character U+")
                    + QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0')).toUpper()
                    + QStringLiteral(", which cannot be typed into the instrument.");
        }
        if (why.isEmpty())
            continue;
        showMessage(QStringLiteral("The script ") + name
                + QStringLiteral(" cannot be sent to the instrument: its line ") + QString::number(i + 1)
                + why + QStringLiteral("\rNothing was sent."),
            QStringLiteral("Lumora"), MessageIcon::Error);
        return true;
    }
    return false;
}

} // namespace lumora
