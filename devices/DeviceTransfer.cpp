// The device base: moving files between the PC and the instrument, and
// directory listings for the explorer.
#include "devices/DeviceProcessing.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "base/Waits.h"
#include "devices/DeviceWindows.h"
#include "link/FilePrimitives.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"
#include "platform/ReplacingFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <unistd.h>
#include <utility>

namespace lumora {

namespace {

constexpr int downloadBlockSize = 1000;
constexpr int uploadLineSize = 255;
constexpr int rawPieceSize = 255;

void log(const QString& line)
{
    if (debugEnabled)
        debugLog(line);
}

// "%w" with a big-endian 16-bit count: the next `count` bytes, whatever they are.
QByteArray wordCountPattern(int count)
{
    QByteArray pattern("%w");
    pattern.append(static_cast<char>((count >> 8) & 0xFF));
    pattern.append(static_cast<char>(count & 0xFF));
    return pattern;
}

void expectBlock(TCommand* command, int count, int replyId)
{
    if (TMatchData* patterns = command->patterns())
        patterns->clear();
    command->addMatch(wordCountPattern(count), replyId, true);
}

QString instrumentName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The size of the file as opened, not of whatever has its name by now.
int uploadSize(int fd)
{
    return static_cast<int>(std::clamp<int64_t>(openFileSize(fd), 0, std::numeric_limits<int>::max()));
}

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
            return line.length > uploadLineSize ? line : LongLine{};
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
            if (line.length > uploadLineSize)
                return line;
            line = {line.number + 1, 0};
        }
        offset += count;
    }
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
            + QStringLiteral("and the instrument takes lines of at most ") + QString::number(uploadLineSize)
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
        if (line.size() > uploadLineSize)
            why = QStringLiteral(" is ") + QString::number(line.size())
                + QStringLiteral(" characters long; the instrument takes lines of at most ")
                + QString::number(uploadLineSize) + QStringLiteral(" characters.");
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

// A download's bytes go to its file whole, or the download ends: the first
// write that fails (a full disk) gives the reason, told once the instrument
// is stopped and the part is gone.
int writeDownloadBytes(int fd, const uint8_t* bytes, int length)
{
    if (length <= 0 || writeAll(fd, reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)))
        return 0;
    return errno != 0 ? errno : EIO;
}

// `keptCopy`: where the file's earlier contents are, when a download written
// into the file could not put them back.
void showDownloadWriteError(int error, const QString& path, const QString& keptCopy = {})
{
    showSystemError(QStringLiteral("System Error: Could Not Write to File"), error,
        withKeptCopy(saveTargetText(path, downloadEndedText(path)), keptCopy));
}

QString linesText(int lines)
{
    return lines == 1 ? QStringLiteral("1 line") : QString::number(lines) + QStringLiteral(" lines");
}

} // namespace

// Shows the progress window and lets the transfer run (it advances in
// handleData) until it finishes, is cancelled, or its port goes away.
bool TDevice::runProgressModally()
{
    IProgress& progress = progressWindow();
    progress.showModeless();
    const ReportsPortClosing reportsClosing(*this);
    TPort* transferPort = port;
    const QString portName = port ? port->name() : QString();
    // A transfer ended by cancelTransfer, from an event served here, has
    // told the instrument already: the wait only unwinds.
    const int cancelled = transfersCancelled_;
    while (
        progress.result() == IProgress::Running && transfersCancelled_ == cancelled && !applicationClosing) {
        delay(20);
        if (!isTransferPortOpen(transferPort)) {
            // The line is gone: nothing will ever arrive.
            transferFault_ = transferPortClosedText(portName, transferPath_);
            progress.cancel();
        }
    }
    return transfersCancelled_ == cancelled && progress.result() != IProgress::Cancelled
        && !applicationClosing;
}

bool TDevice::isTransferPortOpen(const TPort* transferPort) const
{
    return port && port == transferPort && port->isOpen();
}

QString TDevice::transferPortClosedText(const QString& portName, const QString& path)
{
    return QStringLiteral("Error: The port ") + portName + QStringLiteral(" closed during the transfer of ")
        + path + QStringLiteral(".\rThe transfer was cancelled.");
}

QString TDevice::uploadStoppedText(const QString& path)
{
    return QStringLiteral("Error: The instrument stopped answering during the upload of ") + path
        + QStringLiteral(".\rThe instrument's copy of it is incomplete.");
}

// A closed port queues the listener again when it opens.
void TDevice::dropPendingCommands()
{
    if (!port)
        return;
    port->clearQueue();
    if (initCommand && port->isOpen())
        port->addCommand(initCommand.get());
}

bool TDevice::isTransferring() const
{
    return transferKind_ != Transfer::None;
}

void TDevice::cancelTransfer()
{
    const Transfer kind = std::exchange(transferKind_, Transfer::None);
    if (kind == Transfer::None)
        return;
    ++transfersCancelled_;
    switch (kind) {
    case Transfer::Download:
        stopDownload();
        break;
    case Transfer::Upload:
        stopUpload();
        break;
    case Transfer::Script:
        stopScript();
        break;
    case Transfer::Raw:
    case Transfer::None:
        break; // a raw stream stops before its next piece
    }
    progressWindow().cancel();
}

bool TDevice::isStopCommand(const TCommand* command) const
{
    return command && (command->id() == idStopCollection || command == scriptCommands[3]);
}

// ---- download

// The one progress window may be showing another instrument's transfer: a
// refused one never started, and leaves the window alone.
bool TDevice::transferRefusedByDisconnect()
{
    return refusedByDisconnect();
}

bool TDevice::receiveFile(const QString& localPath, int size, bool overwrite)
{
    const InUse inUse(this);
    if (transferFile >= 0 || transferRefusedByDisconnect())
        return false;
    // A transfer holds the device: Disconnect and other commands wait for its end.
    const QScopedValueRollback holdBusy(busy, true);
    // Only a file that can be written is asked about: the opening below
    // refuses any other, for the reason this same check gives.
    if (!overwrite && asksBeforeReplacing(localPath)
        && dialogs().message(QStringLiteral("The file ") + localPath
                   + QStringLiteral(" already exists.\rOverwrite the File?"),
               QStringLiteral("Lumora"), ButtonYes | ButtonCancel, MessageIcon::Information)
            != ButtonYes)
        return false;
    int echo = 0;
    int length = 0;
    const QByteArray bytes = buildCommand(cmdGetFile, instrumentName(localPath), QString(), &echo, &length);
    if (length <= 0)
        return false;
    if (size < 0) {
        // Unknown size: the instrument's output goes to the terminal.
        sendCommand(nullptr, bytes.constData(), length, false);
        return true;
    }
    if (echo > 0) {
        expectBlock(cmdGetFile, echo, idGetFile);
        transferRemaining = size;
    } else {
        const int block = std::min(size, downloadBlockSize);
        expectBlock(cmdGetFile, block, idMoreFile);
        transferRemaining = size - block;
    }
    // The bytes go to a new file beside the target, which takes its name only
    // once whole: a broken download never stands as the file, nor costs the
    // copy the user had.
    std::optional<ReplacingFile> download(std::in_place, localPath);
    if (download->isOpen())
        transferFile = ::fcntl(download->fd(), F_DUPFD_CLOEXEC, 0);
    if (transferFile < 0) {
        transferFile = -1;
        const int error = download->isOpen() ? errno : download->error(); // before the box's lookups
        showSystemError(
            QStringLiteral("System Error: Could Not Open File"), error, saveTargetText(localPath));
        return false;
    }
    transferPath_ = localPath;
    transferFault_.clear();
    transferWriteError_ = 0;
    transferComplete_ = false;
    heldBlock_.clear();
    // The window runs before the first byte can arrive: a transfer that ends
    // at once must find it running, or its end would be overwritten.
    progressWindow().start(QStringLiteral("Receive File from Instrument"), localPath, size,
        cmdCancelGetFile != nullptr, QStringLiteral("bytes received"));
    if (size == 0 && echo <= 0) {
        // Nothing to collect: the empty file is the whole download once the
        // prompt that ends it has come.
        expectDownloadEnd();
        sendCommand(nullptr, bytes.constData(), length, false);
    } else {
        sendCommand(cmdGetFile, bytes.constData(), length, false);
    }
    transferKind_ = Transfer::Download;
    runningDownload_ = &download;
    const auto downloadOver = qScopeGuard([this] {
        transferKind_ = Transfer::None;
        runningDownload_ = nullptr;
    });
    if (!runProgressModally() || !transferComplete_) {
        // Not ended by cancelTransfer: the instrument is stopped here.
        if (std::exchange(transferKind_, Transfer::None) == Transfer::Download)
            stopDownload();
        // The message comes last: while it is open the instrument is already
        // stopped and no part of the file is left.
        download.reset();
        if (applicationClosing)
            return false;
        if (transferWriteError_ != 0)
            showDownloadWriteError(std::exchange(transferWriteError_, 0), localPath);
        else if (!transferFault_.isEmpty())
            showMessage(transferFault_, QStringLiteral("Lumora"), MessageIcon::Error);
        return false;
    }
    if (!download->commit()) {
        const int error = download->error();
        const QString keptCopy = download->keptCopy();
        download.reset();
        showDownloadWriteError(error, localPath, keptCopy);
        return false;
    }
    return true;
}

// Stops the instrument's send of the running download and drops its part.
void TDevice::stopDownload()
{
    transferRemaining = 0;
    downloadEnding_ = false;
    heldBlock_.clear();
    // Blocks still asked for must not be cut out of what follows.
    dropPendingCommands();
    // Closed first: a block handed over while the instrument is being
    // stopped belongs to no transfer.
    closeFile(transferFile);
    if (cmdCancelGetFile && port && port->isOpen()) {
        buildAndSendCommand(cmdCancelGetFile, QString(), QString(), 0, false);
        // Its answer is awaited where a wait can be; inside a hand-over the
        // first command, queued, still takes it.
        buildAndSendCommand(cmdCancelGetFile, QString(), QString(), 0, !inHandover());
    }
    if (runningDownload_)
        runningDownload_->reset(); // the part received goes
}

// Queues the command that catches the prompt ending a download. The prompt
// (after at most the CR LF that starts its line) must follow the file's last
// byte at once; until it has, the last block is held back, since a byte lost
// on the line shifts the prompt's first bytes into it.
void TDevice::expectDownloadEnd()
{
    downloadEnding_ = true;
    endLineBreak_.clear();
    buildAndSendCommand(cmdGetFileDone, QString(), QString(), 0, false);
}

void TDevice::handleDownloadBlock(const uint8_t* bytes, int length)
{
    log(QStringLiteral("Got ") + QString::number(length) + QStringLiteral(" Bytes"));
    if (transferFile < 0)
        return;
    if (transferRemaining <= 0) {
        heldBlock_ = QByteArray(reinterpret_cast<const char*>(bytes), std::max(length, 0));
        expectDownloadEnd();
        return;
    }
    transferWriteError_ = writeDownloadBytes(transferFile, bytes, length);
    if (transferWriteError_ != 0) {
        closeFile(transferFile);
        progressWindow().cancel();
        return;
    }
    const int block = std::min(transferRemaining, downloadBlockSize);
    log(QStringLiteral("Want ") + QString::number(block) + QStringLiteral(" Bytes"));
    transferRemaining -= block;
    progressWindow().setRemaining(transferRemaining);
    // The progress serves events: a cancel given there has stopped the
    // instrument, and no further block may be asked for after it.
    if (transferFile < 0)
        return;
    expectBlock(cmdMoreFile, block, idMoreFile);
    buildAndSendCommand(cmdMoreFile, QString(), QString(), 0, false);
}

namespace {

// Whether the bytes are one of the command's replies from their first byte
// to their last, with nothing before it.
bool isReplyAlone(const TCommand* command, const uint8_t* bytes, int length)
{
    const TMatchData* patterns = command ? command->patterns() : nullptr;
    if (!patterns || length <= 0)
        return false;
    for (int i = 0; const TMatchInfo* pattern = patterns->getMatch(i); ++i) {
        TMatchInfo fresh(reinterpret_cast<const uint8_t*>(pattern->pattern().constData()), pattern->length(),
            pattern->id(), pattern->isFinal());
        int result = TMatchInfo::InProgress;
        int k = 0;
        while (k < length && result == TMatchInfo::InProgress)
            result = fresh.matchNow(bytes[k++]);
        if (k == length && result > 0)
            return true;
    }
    return false;
}

// Whether the bytes after a file are the end prompt alone, or one CR LF and
// then the prompt: the instrument starts its prompt on a new line whether or
// not the family's pattern says so. A byte lost on the line leaves the CR in
// the last block, and what follows it matches neither. (Two lost bytes leave
// the bare prompt; a family whose pattern holds the CR LF still catches them.)
bool isEndPrompt(const TCommand* command, const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const int length = static_cast<int>(bytes.size());
    return isReplyAlone(command, data, length)
        || (bytes.startsWith("\r\n") && isReplyAlone(command, data + 2, length - 2));
}

} // namespace

// The end of a download: the prompt right after the last block completes the
// file; anything else leaves it incomplete.
void TDevice::handleDownloadEnd(const uint8_t* bytes, int length, int code)
{
    if (!downloadEnding_ || transferFile < 0)
        return;
    const QByteArray arrived(reinterpret_cast<const char*>(bytes), bytes ? std::max(length, 0) : 0);
    if (code == codePlainData && QByteArray("\r\n").startsWith(endLineBreak_ + arrived)) {
        // The line end that starts the prompt comes as plain data when the
        // pattern does not hold it: keep waiting for the prompt itself.
        endLineBreak_ += arrived;
        return;
    }
    const QByteArray after = endLineBreak_ + arrived;
    endLineBreak_.clear();
    downloadEnding_ = false;
    if (code == idGetFileDone && isEndPrompt(cmdGetFileDone, after)) {
        transferWriteError_ = writeDownloadBytes(transferFile,
            reinterpret_cast<const uint8_t*>(heldBlock_.constData()), static_cast<int>(heldBlock_.size()));
        heldBlock_.clear();
        closeFile(transferFile);
        if (transferWriteError_ != 0) {
            progressWindow().cancel();
            return;
        }
        transferComplete_ = true;
        transferKind_ = Transfer::None; // whole: nothing left to cancel
        progressWindow().finish();
        return;
    }
    heldBlock_.clear();
    log(QStringLiteral("Transfer end not confirmed"));
    transferFault_
        = QStringLiteral("Error: The instrument did not end the transfer where expected.\rThe file ")
        + transferPath_ + QStringLiteral(" is incomplete.");
    closeFile(transferFile);
    progressWindow().cancel();
}

// ---- upload

bool TDevice::sendFile(const QString& localPath)
{
    const InUse inUse(this);
    if (!cmdSendFile || transferFile >= 0 || transferRefusedByDisconnect())
        return false;
    // Opened before the instrument hears of it: a file that is gone, or is no
    // file (a folder, a FIFO, a device), is told here and nothing is sent.
    if (!openRegularFileRead(transferFile, localPath))
        return false;
    // Refused before the instrument hears of it: nothing of the file is typed.
    uint8_t untypable = 0;
    if (const qint64 at = firstUntypableByte(transferFile, untypable); at != -1) {
        const int error = errno != 0 ? errno : EIO;
        closeFile(transferFile);
        if (at == -2)
            showSystemError(QStringLiteral("System Error: Could Not Read From File"), error,
                QStringLiteral("The file ") + localPath + QStringLiteral(" was not sent to the instrument."));
        else
            showMessage(QStringLiteral("The file ") + localPath
                    + QStringLiteral(" cannot be sent to the instrument: it holds the byte 0x")
                    + QStringLiteral("%1").arg(untypable, 2, 16, QLatin1Char('0')).toUpper()
                    + QStringLiteral(" (at byte ") + QString::number(at)
                    + QStringLiteral(").\rA file is typed into the instrument's Capture line by line, so it ")
                    + QStringLiteral("may hold only text: printable characters, tabs and line ends. ")
                    + QStringLiteral("A control byte would end the capture (0x03, 0x1A) or change the ")
                    + QStringLiteral("instrument's copy.\rNothing was sent."),
                QStringLiteral("Lumora"), MessageIcon::Error);
        return false;
    }
    if (refusedForLongLine(transferFile, localPath)) {
        closeFile(transferFile);
        return false;
    }
    transferRemaining = uploadSize(transferFile);
    int number = transferRemaining;
    int length = 0;
    const QByteArray bytes
        = buildCommand(cmdSendFile, instrumentName(localPath), QString(), &number, &length);
    if (length <= 0) {
        closeFile(transferFile);
        return false;
    }
    lastLineEnd = 0;
    transferLines_ = 0;
    transferPath_ = localPath;
    transferFault_.clear();
    transferReadError_ = 0;
    const QScopedValueRollback holdBusy(busy, true);
    progressWindow().start(QStringLiteral("Send File to Instrument"), localPath, transferRemaining, true,
        QStringLiteral(" bytes sent"));
    transferKind_ = Transfer::Upload;
    const auto uploadOver = qScopeGuard([this] { transferKind_ = Transfer::None; });
    sendCommand(cmdSendFile, bytes.constData(), length, false);
    if (!runProgressModally()) {
        // Not ended by cancelTransfer: the instrument's capture is ended here.
        if (std::exchange(transferKind_, Transfer::None) == Transfer::Upload)
            stopUpload();
        if (applicationClosing)
            return false;
        if (transferReadError_ != 0)
            showSystemError(QStringLiteral("System Error: Could Not Read From File"),
                std::exchange(transferReadError_, 0),
                QStringLiteral("The upload of ") + localPath
                    + QStringLiteral(" has ended; the instrument's copy of it is incomplete."));
        else if (!transferFault_.isEmpty())
            showMessage(transferFault_, QStringLiteral("Lumora"), MessageIcon::Error);
        else if (!waitsEnding_)
            // Stopped by the user: what went is no copy of the file.
            showMessage(QStringLiteral("The file ") + localPath
                    + QStringLiteral(" was not sent whole: the upload was stopped after ")
                    + linesText(transferLines_)
                    + QStringLiteral(".\rThe instrument's copy of it is incomplete."),
                QStringLiteral("Lumora"), MessageIcon::Warning);
        return false;
    }
    return true;
}

// Ends the instrument's capture of the running upload where it stands.
void TDevice::stopUpload()
{
    dropPendingCommands();
    buildAndSendCommand(cmdSendFileDone, QString(), QString(), 0, false);
    closeFile(transferFile);
    transferRemaining = 0;
}

// Reads the next line to send (at most 255 characters and its end); 0 at the
// end, -1 when the read failed (its reason in transferReadError_).
int TDevice::readUploadLine(char* line)
{
    int count = std::min(transferRemaining, uploadLineSize);
    if (!readFileLine(transferFile, line, count, false)) {
        transferReadError_ = errno != 0 ? errno : EIO;
        return -1;
    }
    transferRemaining -= count;
    // A line of the longest kind goes whole, with its end: read apart, the
    // end would reach the instrument as an empty line of its own.
    if (count == uploadLineSize && transferRemaining > 0 && line[count - 1] != '\r'
        && line[count - 1] != '\n') {
        const off_t at = ::lseek(transferFile, 0, SEEK_CUR);
        char next = 0;
        if (at >= 0 && ::pread(transferFile, &next, 1, at) == 1 && (next == '\r' || next == '\n')
            && ::lseek(transferFile, 1, SEEK_CUR) >= 0) {
            line[count++] = next;
            --transferRemaining;
        }
    }
    return count;
}

void TDevice::finishUpload()
{
    transferKind_ = Transfer::None; // sent whole: nothing left to cancel
    buildAndSendCommand(cmdSendFileDone, QString(), QString(), 0, false);
    closeFile(transferFile);
    transferRemaining = 0;
    progressWindow().finish();
}

void TDevice::handleUploadPrompt(int promptLength)
{
    log(QStringLiteral("In Send, Got ") + QString::number(promptLength) + QStringLiteral(" Bytes"));
    if (transferFile < 0)
        return;
    progressWindow().setRemaining(transferRemaining);
    if (transferFile < 0)
        return; // cancelled while the progress served events: nothing more goes
    if (transferRemaining <= 0) {
        finishUpload();
        return;
    }
    char line[uploadLineSize + 1];
    int count = readUploadLine(line);
    char last = count > 0 ? line[count - 1] : 0;
    if (last == '\n' && lastLineEnd == '\r') {
        // The LF of a CR LF pair: the CR already ended that line.
        lastLineEnd = '\n';
        count = transferRemaining > 0 ? readUploadLine(line) : 0;
        last = count > 0 ? line[count - 1] : 0;
    }
    if (count < 0) {
        // The file could not be read on (its medium gone): the instrument's
        // copy stops short, and the upload fails rather than end as if whole.
        closeFile(transferFile);
        progressWindow().cancel();
        return;
    }
    if (count == 0) {
        // Nothing more could be read: end instead of sending empty lines.
        finishUpload();
        return;
    }
    log(QStringLiteral("In Send, Sending ") + QString::number(count) + QStringLiteral(" Bytes"));
    port->write(line, count);
    if (last != '\r' && last != '\n')
        port->write("\r", 1);
    buildAndSendCommand(cmdSendFileData, QString(), QString(), 0, false);
    ++transferLines_;
    lastLineEnd = last;
}

bool TDevice::sendScript(const QStringList& lines, const QString& name)
{
    const InUse inUse(this);
    if (lines.isEmpty() || transferFile >= 0 || transferRefusedByDisconnect()
        || refusedScriptLine(lines, name))
        return false;
    // A line that goes away ends the script there: what the instrument holds
    // is no script to run, and one message says so.
    const ReportsPortClosing reportsClosing(*this);
    // The script holds the device as any transfer does: no other command may
    // be typed into the instrument's capture meanwhile.
    const QScopedValueRollback holdBusy(busy, true);
    TPort* transferPort = port;
    const QString portName = port ? port->name() : QString();
    const int total = static_cast<int>(lines.size());
    IProgress& progress = progressWindow();
    progress.start(
        QStringLiteral("Send Script to Instrument"), name, total, true, QStringLiteral("lines sent"));
    progress.showModeless();
    transferLines_ = 0;
    transferKind_ = Transfer::Script;
    const auto scriptOver = qScopeGuard([this] {
        if (transferKind_ == Transfer::Script)
            transferKind_ = Transfer::None;
    });
    const int cancelled = transfersCancelled_;
    const auto cut = [&] {
        return transfersCancelled_ != cancelled || progress.result() == IProgress::Cancelled
            || applicationClosing || !isTransferPortOpen(transferPort);
    };
    buildAndSendCommand(cmdSendFile, name, QString(), 0, true);
    for (const QString& line : lines) {
        if (cut() || refusedByDisconnect())
            break;
        buildAndSendCommand(cmdSendFileData, line, QString(), 1, true);
        // A cancel served in the line's wait came after the line went whole.
        ++transferLines_;
        progress.setRemaining(total - transferLines_);
    }
    const bool portClosed = !isTransferPortOpen(transferPort);
    // Ended by cancelTransfer, the capture has been ended already.
    const bool endedByCancel = transfersCancelled_ != cancelled;
    transferKind_ = Transfer::None;
    if (!portClosed && !endedByCancel)
        buildAndSendCommand(cmdSendFileDone, QString(), QString(), 0, true);
    if (portClosed || !isTransferPortOpen(transferPort)) {
        progress.cancel();
        if (!applicationClosing)
            showMessage(transferPortClosedText(portName, name), QStringLiteral("Lumora"), MessageIcon::Error);
        return false;
    }
    if (transferLines_ == total && !endedByCancel && progress.result() != IProgress::Cancelled
        && !applicationClosing) {
        progress.finish();
        return true;
    }
    // Cut short, the script is not sent: the instrument holds only its first lines.
    progress.cancel();
    if (!applicationClosing && !waitsEnding_)
        showMessage(QStringLiteral("The script ") + name + QStringLiteral(" was not sent whole: ")
                + QString::number(transferLines_) + QStringLiteral(" of its ") + QString::number(total)
                + QStringLiteral(
                    " lines went before it was stopped.\rThe instrument's copy of it is incomplete."),
            QStringLiteral("Lumora"), MessageIcon::Warning);
    return false;
}

// Ends the instrument's capture of the running script after its last whole
// line (a line goes out whole before its wait begins), and ends that wait.
void TDevice::stopScript()
{
    dropPendingCommands();
    buildAndSendCommand(cmdSendFileDone, QString(), QString(), 0, false);
    replySucceeded = false;
    awaitedId = 0;
}

bool TDevice::sendRawFile(const QString& localPath, const QString& caption, bool showCancel, QString* failure)
{
    const InUse inUse(this);
    if (failure)
        failure->clear();
    if (transferFile >= 0)
        return false;
    if (!openRegularFileRead(transferFile, localPath, failure))
        return false;
    transferRemaining = uploadSize(transferFile);
    IProgress& progress = progressWindow();
    progress.start(caption, localPath, transferRemaining, showCancel, QStringLiteral("bytes sent"));
    progress.showModeless();
    transferKind_ = Transfer::Raw;
    const auto streamOver = qScopeGuard([this] {
        if (transferKind_ == Transfer::Raw)
            transferKind_ = Transfer::None;
    });
    const int cancelled = transfersCancelled_;
    bool complete = true;
    char piece[rawPieceSize];
    while (transferRemaining >= 1 && progress.result() != IProgress::Cancelled
        && transfersCancelled_ == cancelled && !applicationClosing) {
        int count = std::min(transferRemaining, rawPieceSize);
        const bool read = readFileBytes(transferFile, piece, count, failure == nullptr);
        if (!read || count == 0) {
            // The file shrank or could not be read: stop, never send stale bytes.
            if (!read && failure)
                *failure = systemErrorText(errno != 0 ? errno : EIO);
            complete = false;
            break;
        }
        if (port)
            port->write(piece, count);
        {
            const WaitScope pumping;
            QCoreApplication::processEvents();
        }
        transferRemaining -= count;
        progress.setRemaining(transferRemaining);
    }
    const bool ok = complete && transferRemaining <= 0;
    closeFile(transferFile);
    transferRemaining = 0;
    progress.finish();
    return ok;
}

// ---- rename, delete, listings

bool TDevice::renameFile(const QString& oldName, const QString& newName)
{
    if (!cmdRenameFile)
        return false;
    buildAndSendCommand(cmdRenameFile, instrumentName(oldName), instrumentName(newName), 0, true);
    return true;
}

bool TDevice::deleteFile(const QString& name)
{
    if (!cmdDeleteFile)
        return false;
    buildAndSendCommand(cmdDeleteFile, instrumentName(name), QString(), 0, true);
    return true;
}

void TDevice::showExplorer(const QString& startFolder)
{
    log(QStringLiteral("StartDir ") + startFolder);
    if (!explorerForm) {
        explorerForm = makeExplorerWindow(this);
        if (!explorerForm)
            return;
        explorerForm->setCaption(getName() + QStringLiteral(" Explorer"));
    }
    explorerForm->beginListing(startFolder);
}

void TDevice::addDirectoryEntry(const QString& name, const QString& size, const QString& modified)
{
    log(name + QLatin1Char(' ') + size + QLatin1Char(' ') + modified);
    if (!isSafeInstrumentFileName(name)) {
        // Such a name would reach outside the chosen folder on the PC.
        log(QStringLiteral("Entry refused: ") + name);
        if (!explorerForm)
            showExplorer(QString());
        if (explorerForm)
            explorerForm->entryRefused(name);
        return;
    }
    if (!explorerForm)
        showExplorer(QString());
    if (explorerForm)
        explorerForm->addEntry(name, size, modified);
}

void TDevice::directoryDone(const QString& summary)
{
    log(summary);
    if (!explorerForm)
        showExplorer(QString());
    if (explorerForm) {
        explorerForm->showWindow();
        explorerForm->endListing(summary);
    }
}

} // namespace lumora
