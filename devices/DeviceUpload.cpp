// The device base: files and scripts typed into the instrument's Capture line
// by line, and raw streams.
#include "devices/DeviceProcessing.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "base/Waits.h"
#include "devices/CaptureText.h"
#include "link/FilePrimitives.h"
#include "link/PortClasses.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace lumora {

namespace {

constexpr int rawPieceSize = 255;

void log(const QString& line)
{
    if (debugEnabled)
        debugLog(line);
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

QString linesText(int lines)
{
    return lines == 1 ? QStringLiteral("1 line") : QString::number(lines) + QStringLiteral(" lines");
}

} // namespace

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
    if (refusedAsUntypable(transferFile, localPath) || refusedForLongLine(transferFile, localPath)) {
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
    transferProgress_.start(QStringLiteral("Send File to Instrument"), localPath, transferRemaining, true,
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
    int count = std::min(transferRemaining, captureLineLimit);
    if (!readFileLine(transferFile, line, count, false)) {
        transferReadError_ = errno != 0 ? errno : EIO;
        return -1;
    }
    transferRemaining -= count;
    // A line of the longest kind goes whole, with its end: read apart, the
    // end would reach the instrument as an empty line of its own.
    if (count == captureLineLimit && transferRemaining > 0 && line[count - 1] != '\r'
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
    transferProgress_.finish();
}

void TDevice::handleUploadPrompt(int promptLength)
{
    log(QStringLiteral("In Send, Got ") + QString::number(promptLength) + QStringLiteral(" Bytes"));
    if (transferFile < 0)
        return;
    transferProgress_.setRemaining(transferRemaining);
    if (transferFile < 0)
        return; // cancelled while the progress served events: nothing more goes
    if (transferRemaining <= 0) {
        finishUpload();
        return;
    }
    char line[captureLineLimit + 1];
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
        transferProgress_.cancel();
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
    IProgress& progress = transferProgress_;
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
    IProgress& progress = transferProgress_;
    progress.start(caption, localPath, transferRemaining, showCancel, QStringLiteral("bytes sent"));
    progress.showModeless();
    transferKind_ = Transfer::Raw;
    const auto streamOver = qScopeGuard([this] {
        if (transferKind_ == Transfer::Raw)
            transferKind_ = Transfer::None;
    });
    const int cancelled = transfersCancelled_;
    // A stream without its Cancel (the firmware written to flash memory)
    // runs to its end: no cancel reaches it.
    const auto cut = [&] {
        return showCancel && (progress.result() == IProgress::Cancelled || transfersCancelled_ != cancelled);
    };
    bool complete = true;
    char piece[rawPieceSize];
    while (transferRemaining >= 1 && !cut() && !applicationClosing) {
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

} // namespace lumora
