// The device base: files downloaded from the instrument, the wait of a
// transfer and its end, and directory listings for the explorer.
#include "devices/DeviceProcessing.h"

#include "base/BusyCursor.h"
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
#include <QTimer>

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

// The answer to a transfer's cancel: the prompt, then this long without a
// byte, is the instrument back at its prompt; this long without one at all is
// an instrument that says nothing more; and past the limit the next command
// goes whatever still arrives.
constexpr int answeredQuietMs = 100;
constexpr int silentMs = 1500;
constexpr int answerLimitMs = 5000;
constexpr int answerCheckMs = 20;
// A listing silent this long is over: the Get Directory's own time-out.
constexpr int listingSilentMs = 2000;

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

} // namespace

// Shows the progress window and lets the transfer run (it advances in
// handleData) until it finishes, is cancelled, or its port goes away.
bool TDevice::runProgressModally()
{
    IProgress& progress = transferProgress_;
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
    const bool ran = transfersCancelled_ == cancelled && progress.result() != IProgress::Cancelled
        && !applicationClosing;
    // A wait the program's closing ended leaves no progress running behind it.
    if (progress.result() == IProgress::Running)
        progress.cancel();
    return ran;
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

// A closed port queues the listener again when it opens. While the answer to
// a cancel is awaited the listener stays out: it comes back with the answer.
void TDevice::dropPendingCommands()
{
    if (!port)
        return;
    port->clearQueue();
    if (initCommand && port->isOpen() && !cancelAnswer_)
        port->addCommand(initCommand.get());
}

void TDevice::awaitAnswerToCancel(const QByteArray& prompt)
{
    if (!port || !port->isComOpen() || prompt.isEmpty())
        return;
    // No pattern may take the rest of the cancelled transfer for a reply (the
    // listener would answer a frame's prompt in it, or hold the instrument's
    // prompt inside a reply it thinks under way): every byte is handed over
    // as it comes.
    port->clearQueue();
    cancelAnswer_ = CancelAnswer{};
    cancelAnswer_->prompt = prompt;
    cancelAnswer_->port = port;
    cancelAnswer_->since.start();
    cancelAnswer_->quiet.start();
    if (!cancelAnswerTimer_) {
        // Ends the wait when no command comes to end it.
        cancelAnswerTimer_ = std::make_unique<QTimer>();
        cancelAnswerTimer_->setInterval(answerCheckMs);
        QObject::connect(cancelAnswerTimer_.get(), &QTimer::timeout, [this] { answerToCancelOver(); });
    }
    cancelAnswerTimer_->start();
    log(QStringLiteral("Awaiting the answer to the cancel"));
}

bool TDevice::answerToCancelOver()
{
    if (!cancelAnswer_)
        return true;
    const CancelAnswer& answer = *cancelAnswer_;
    const bool lineGone = !port || port != answer.port || !port->isOpen();
    const bool answered = answer.promptSeen && answer.quiet.elapsed() >= answeredQuietMs;
    if (!lineGone && !answered && answer.quiet.elapsed() < silentMs && answer.since.elapsed() < answerLimitMs)
        return false;
    log(answered ? QStringLiteral("The cancel was answered") : QStringLiteral("No answer to the cancel"));
    // A port that closed queues the listener itself when it opens again.
    finishAnswerToCancel(!lineGone);
    return true;
}

void TDevice::finishAnswerToCancel(bool listen)
{
    if (cancelAnswerTimer_)
        cancelAnswerTimer_->stop();
    if (!cancelAnswer_)
        return;
    cancelAnswer_.reset();
    if (listen && initCommand && port && port->isOpen())
        port->addCommand(initCommand.get());
}

void TDevice::noteAnswerToCancel(const uint8_t* bytes, int length)
{
    CancelAnswer& answer = *cancelAnswer_;
    answer.quiet.restart();
    if (answer.promptSeen)
        return;
    answer.tail.append(reinterpret_cast<const char*>(bytes), length);
    if (answer.tail.contains(answer.prompt))
        answer.promptSeen = true;
    else
        answer.tail = answer.tail.right(answer.prompt.size() - 1);
}

bool TDevice::mayGoAfterCancel()
{
    if (!cancelAnswer_)
        return true;
    if (inHandover()) {
        // The reader that would bring the answer waits for this hand-over:
        // the command goes now, heard again from here on.
        log(QStringLiteral("Answer to the cancel not awaited inside a hand-over"));
        finishAnswerToCancel(true);
        return true;
    }
    // The answer itself may still be on its way: it ends its wait as it comes.
    return holdUntil([this] { return answerToCancelOver(); });
}

bool TDevice::holdUntil(const std::function<bool()>& lineFree)
{
    const InUse inUse(this);
    while (!lineFree() && !waitsEnding_ && !applicationClosing)
        delay(answerCheckMs);
    if (waitsEnding_ || applicationClosing)
        return false;
    return !refusedByDisconnect();
}

void TDevice::letAnswerToCancelCome()
{
    if (!cancelAnswer_ || inHandover())
        return;
    const TDeviceGuard self(this);
    const InUse inUse(this);
    const TBusyCursor busyCursor;
    while (self && !answerToCancelOver() && !waitsEnding_ && !applicationClosing)
        delay(answerCheckMs);
}

bool TDevice::listingOver()
{
    if (!listing_)
        return true;
    const bool lineGone = !port || port != listing_->port || !port->isOpen();
    if (!lineGone && listing_->quiet.elapsed() < listingSilentMs)
        return false;
    log(QStringLiteral("The listing ended without its prompt"));
    listing_.reset();
    return true;
}

void TDevice::noteListing(const uint8_t* bytes, int length, int code)
{
    if (!listing_)
        return;
    ListingUnderWay& listing = *listing_;
    listing.quiet.restart();
    switch (code) {
    case -idGetDirectory:
    case -idDirFileName:
    case -idDirFileSize:
    case -idDirFileTime:
    case -idDirFileDone:
        // The instrument has been silent for a step's time-out: nothing of
        // the listing comes any more.
        listing_.reset();
        return;
    case idDirFileDone:
        listing.linesEnded = true;
        if (promptText().isEmpty())
            listing_.reset();
        return;
    default:
        break;
    }
    if (!listing.linesEnded || !bytes || length <= 0)
        return;
    const QByteArray prompt = promptText();
    listing.tail.append(reinterpret_cast<const char*>(bytes), length);
    if (listing.tail.contains(prompt))
        listing_.reset();
    else
        listing.tail = listing.tail.right(prompt.size() - 1);
}

bool TDevice::mayGoAfterListing(const TCommand* command)
{
    if (!listing_ || !command)
        return true;
    // The listing's own next step, and whatever a hand-over sends (the
    // reader that would bring the prompt waits for that hand-over), go now.
    if (command == cmdGetDirectory || command == cmdDirFileName || command == cmdDirFileSize
        || command == cmdDirFileTime || command == cmdDirFileDone || inHandover())
        return true;
    return holdUntil([this] { return listingOver(); });
}

bool TDevice::writeTyped(const char* bytes, int length)
{
    if (!port || !bytes || length <= 0)
        return false;
    if (cancelAnswer_ && !answerToCancelOver()) {
        if (!std::exchange(cancelAnswer_->toldTyping, true))
            showMessage(QStringLiteral("Error: ") + getName()
                    + QStringLiteral(" is still answering the cancel of its transfer.\rWhat you typed was "
                                     "not sent: type it again once the instrument is back at its prompt."),
                QStringLiteral("Lumora"), MessageIcon::Error);
        return false;
    }
    return port->write(bytes, length);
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
        break; // a raw stream with its Cancel stops before its next piece
    }
    transferProgress_.cancel();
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
    return refusedByDisconnect() || refusedWhileWorkMustEnd();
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
    transferProgress_.start(QStringLiteral("Receive File from Instrument"), localPath, size,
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
        transferProgress_.cancel();
        return;
    }
    const int block = std::min(transferRemaining, downloadBlockSize);
    log(QStringLiteral("Want ") + QString::number(block) + QStringLiteral(" Bytes"));
    transferRemaining -= block;
    transferProgress_.setRemaining(transferRemaining);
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
            transferProgress_.cancel();
            return;
        }
        transferComplete_ = true;
        transferKind_ = Transfer::None; // whole: nothing left to cancel
        transferProgress_.finish();
        return;
    }
    heldBlock_.clear();
    log(QStringLiteral("Transfer end not confirmed"));
    transferFault_
        = QStringLiteral("Error: The instrument did not end the transfer where expected.\rThe file ")
        + transferPath_ + QStringLiteral(" is incomplete.");
    closeFile(transferFile);
    transferProgress_.cancel();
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
