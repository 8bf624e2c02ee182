#include "link/Xymodem.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/Crc16.h"
#include "link/FilePrimitives.h"
#include "link/ThreadComm.h"
#include "platform/Dialogs.h"
#include "platform/ReplacingFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace lumora {

namespace {

constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;

constexpr uint8_t ackBytes[] = {ACK};
constexpr uint8_t nakBytes[] = {NAK};
constexpr uint8_t ackCBytes[] = {ACK, 'C'};
constexpr uint8_t nakCBytes[] = {NAK, 'C'};

constexpr int headerNameLimit = 64;

QByteArray oneByte(uint8_t byte)
{
    return QByteArray(1, static_cast<char>(byte));
}

bool debugging()
{
    return debugEnabled.load(std::memory_order_relaxed);
}

QString hex(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// Reply patterns that cut whole blocks: 132-byte checksum blocks, 133-byte
// CRC blocks, 1029-byte long CRC blocks, and a lone EOT.
const QByteArray checksumBlock("\x01%b\x83", 4);
const QByteArray crcBlock("\x01%b\x84", 4);
const QByteArray longCrcBlock("\x02%w\x04\x04", 5);
const QByteArray endOfFile("\x04", 1);

// `bytes` empty: the command only waits, and sending it writes nothing.
std::unique_ptr<TCommand> receiveCommand(
    const char* name, const QByteArray& bytes, int id, int timeoutMs, bool crc, int endId)
{
    auto command = std::make_unique<TCommand>(QString::fromLatin1(name), bytes, id, cmdSend, timeoutMs);
    if (crc) {
        command->addMatch(crcBlock, id, true);
        command->addMatch(longCrcBlock, id, true);
    } else {
        command->addMatch(checksumBlock, id, true);
    }
    command->addMatch(endOfFile, endId, true);
    return command;
}

QString folderPart(const QString& path)
{
    const int slash = static_cast<int>(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : path.left(slash);
}

bool isUtf8(const uint8_t* bytes, int length)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8.decode(QByteArrayView(bytes, length));
    return !utf8.hasError();
}

bool isSpace(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads an unsigned number in `base` from fields[i...], stopping at the end;
// saturates instead of overflowing. False when no digit is there.
bool readNumber(const uint8_t* fields, int length, int& i, int base, int64_t& value)
{
    const int start = i;
    value = 0;
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    while (i < length) {
        const int digit = fields[i] - '0';
        if (digit < 0 || digit >= base)
            break;
        value = value > (limit - digit) / base ? limit : value * base + digit;
        ++i;
    }
    return i > start;
}

// Every wait on the user inside a transfer ends here. The sender repeats a
// block it has no answer to (a YMODEM header every 10 s): a repeat that came
// during the wait would be answered too, besides the block the user's answer
// is for, and a block answered twice puts the sender one block ahead of what
// the receiver has. What came meanwhile goes before the answer does, once the
// line has fallen quiet; a repeat begun after that crosses the answer on the
// line and gets none of its own unless the answer proves lost (see
// `receiveYBlock`).
void endWaitOnUser()
{
    TThreadComm::discardInputDuringHandOver();
}

} // namespace

TXYModem::TXYModem(ITransferLink* owner) : owner_(owner)
{
    selectFileCommand_ = std::make_unique<TCommand>(
        QStringLiteral("xyCmdSelectFile"), QByteArray(), xySelectFile, cmdExecute, 0);
    selectDirCommand_ = std::make_unique<TCommand>(
        QStringLiteral("xyCmdSelectDir"), QByteArray(), xySelectDir, cmdExecute, 0);
    cancelCommand_ = std::make_unique<TCommand>(
        QStringLiteral("xyCmdCancel"), QByteArray("\x18\x18", 2), xyCancel, cmdSend | cmdExecute, 0);
    xReceiveCommand_ = receiveCommand("xyCmdXReceive", oneByte(NAK), xyXReceive, 10000, false, xyXEnd);
    xReceiveCCommand_ = receiveCommand("xyCmdXReceiveC", oneByte('C'), xyXReceiveC, 3000, true, xyXEnd);
    yReceiveCommand_ = receiveCommand("xyCmdYReceive", oneByte('C'), xyYReceive, 3000, true, xyYEnd);
    yAckCommand_ = receiveCommand("xyCmdYAck", oneByte(ACK), xyYAck, 3000, true, xyYEnd);
    yWaitCommand_ = receiveCommand("xyCmdYWait", QByteArray(), xyYAck, 3000, true, xyYEnd);
}

TXYModem::~TXYModem()
{
    closeTarget();
}

TCommand* TXYModem::command(int id) const
{
    switch (id) {
    case xySelectFile:
        return selectFileCommand_.get();
    case xySelectDir:
        return selectDirCommand_.get();
    case xyCancel:
        return cancelCommand_.get();
    case xyXReceive:
        return xReceiveCommand_.get();
    case xyXReceiveC:
        return xReceiveCCommand_.get();
    case xyYReceive:
        return yReceiveCommand_.get();
    case xyYAck:
        return yAckCommand_.get();
    default:
        return nullptr;
    }
}

QByteArray TXYModem::buildCommand(TCommand* /*command*/, const QString& /*argument1*/,
    const QString& /*argument2*/, int* /*number*/, int* length)
{
    if (length)
        *length = 0;
    return {};
}

// ---------------------------------------------------------------- starting

void TXYModem::executeCommand(TCommand* command)
{
    if (!command)
        return;
    switch (command->id()) {
    case xyXReceive:
    case xyXReceiveC:
        startXModem(this->command(command->id()));
        break;
    case xyYReceive:
        startYModem();
        break;
    case xyCancel:
        cancelTransfer();
        break;
    default:
        break;
    }
}

void TXYModem::startXModem(TCommand* receiveCommand)
{
    retries_ = 0;
    expectedBlock_ = 1;
    blockReceived_ = false;
    endAsked_ = false;
    currentXCommand_ = receiveCommand;
    closeTarget();
    // A caller waiting on the result must not see the last transfer's.
    progress().setResult(IProgress::Running);
    if (!openTarget(QStringLiteral("The file ") + shownPath()
            + QStringLiteral(" already exists.\rOverwrite, or Cancel?")))
        return;
    active_ = true;
    send(receiveCommand, nullptr, 0);
}

void TXYModem::startYModem()
{
    retries_ = 0;
    expectedBlock_ = 0;
    endAsked_ = false;
    headerAnsweredLast_ = false;
    repeat_ = Repeat::AnswerAtOnce;
    closeTarget();
    progress().setResult(IProgress::Running);
    active_ = true;
    send(yReceiveCommand_.get(), nullptr, 0);
}

void TXYModem::cancelTransfer()
{
    closeTarget();
    active_ = false;
    progress().cancel();
    showMessage(QStringLiteral("Download of ") + shownPath() + QStringLiteral(" cancelled."));
}

void TXYModem::endAtUsersCancel()
{
    if (owner_ && owner_->endTransferAtUsersCancel()) {
        cancel(); // ended by then; nothing more is written for it either way
        return;
    }
    sendCancel();
    cancelTransfer();
}

// The sender gave up or could not be understood: the user is told that the
// download failed and why, never that it was cancelled. Between the files of
// a batch no file is named: the last one's name belongs to a file received whole.
void TXYModem::failTransfer(bool timedOut)
{
    const QString what = file_ ? QStringLiteral("Download of ") + shownPath()
                               : QStringLiteral("Download from the instrument");
    closeTarget();
    active_ = false;
    progress().cancel();
    showMessage(what + QStringLiteral(" failed: ")
            + (timedOut ? QStringLiteral("the instrument stopped sending.")
                        : QStringLiteral("the blocks kept arriving damaged or out of order.")),
        QStringLiteral("Lumora"), MessageIcon::Error);
}

void TXYModem::abandon()
{
    closeTarget();
    active_ = false;
}

void TXYModem::cancel()
{
    if (!active_)
        return;
    active_ = false;
    sendCancel();
    closeTarget();
    progress().cancel();
}

void TXYModem::endBatch()
{
    if (!active_ || file_)
        return;
    active_ = false;
    sendCancel();
}

IProgress& TXYModem::progress() const
{
    return progress_ ? *progress_ : progressWindow();
}

QString TXYModem::shownPath() const
{
    return shownName_.isEmpty() ? fileName_ : shownName_;
}

void TXYModem::sendCancel()
{
    send(cancelCommand_.get(), nullptr, 0);
}

void TXYModem::send(TCommand* command, const uint8_t* bytes, int length)
{
    if (owner_)
        owner_->sendCommand(command, bytes, length);
}

// Ten failures in a row are answered; the eleventh ends the transfer, for
// the reason of that last one.
void TXYModem::failureStep(const uint8_t* reply, int replyLength, TCommand* command, bool timedOut)
{
    if (retries_++ < maxRetries) {
        // A block taken out of step (a stray byte ahead of it, a byte lost
        // in it) ends inside the sender's next one: the rest of that one would
        // be cut into blocks out of step too, each a NAK more, and each NAK a
        // block sent again, out of step in its turn. The line goes quiet first
        // (the sender sends one block, then waits), so the block asked for
        // comes alone.
        if (!timedOut)
            TThreadComm::discardInputDuringHandOver();
        send(command, reply, replyLength);
    } else {
        sendCancel();
        failTransfer(timedOut);
    }
}

bool TXYModem::cancelledByUser()
{
    return progress().result() == IProgress::Cancelled;
}

// ---------------------------------------------------------------- hand-overs

void TXYModem::handleData(const uint8_t* bytes, int length, int code)
{
    // Blocks and time-outs of a transfer that ended (cancelled, finished)
    // are not answered: the sender has been told.
    if (!active_)
        return;
    // A repeat that waits for its answer is answered only when the next
    // hand-over is a repeat of it too: the mark goes with that hand-over.
    const bool answerOwed = repeat_ == Repeat::AnswerOwed;
    if (answerOwed)
        repeat_ = Repeat::AnswerAfterNext;
    switch (code) {
    case xyXReceive:
        receiveXBlock(bytes, length, xReceiveCommand_.get());
        break;
    case -xyXReceive:
        failureStep(nakBytes, 1, xReceiveCommand_.get(), true);
        break;
    case xyXReceiveC:
        receiveXBlock(bytes, length, xReceiveCCommand_.get());
        break;
    case -xyXReceiveC:
        failureStep(nakBytes, 1, xReceiveCCommand_.get(), true);
        break;
    case xyXEnd:
        receiveXEnd(bytes, length);
        break;
    case xyYReceive:
        receiveYHeader(bytes, length);
        break;
    case -xyYReceive:
    case -xyYAck:
        if (cancelledByUser()) {
            endAtUsersCancel();
        } else if (code == -xyYReceive) {
            failureStep(nakCBytes, 2, yReceiveCommand_.get(), true);
        } else {
            // Whatever the sender last sent comes again, and is answered then.
            repeat_ = Repeat::AnswerAtOnce;
            failureStep(nakBytes, 1, yAckCommand_.get(), true);
        }
        break;
    case xyYAck:
        receiveYBlock(bytes, length, answerOwed);
        break;
    case xyYEnd:
        receiveYEnd();
        break;
    default:
        break;
    }
}

void TXYModem::receiveXBlock(const uint8_t* bytes, int length, TCommand* command)
{
    const bool checksum = command == xReceiveCommand_.get();
    const Block block = checksum ? classifySum(bytes, length, expectedBlock_)
                                 : classifyCrc(bytes, length, expectedBlock_, length - 5, true);
    if (block == Block::Good && file_) {
        ++expectedBlock_;
        blockReceived_ = true;
        endAsked_ = false;
        if (!writeTarget(bytes + 3, static_cast<size_t>(checksum ? 128 : length - 5)))
            return;
        retries_ = 0;
        send(command, ackBytes, 1);
    } else if (block == Block::Repeat && file_ && blockReceived_) {
        // Our ACK was lost and the sender repeats: acknowledge, keep nothing.
        send(command, ackBytes, 1);
    } else {
        failureStep(nakBytes, 1, command, false);
    }
}

// A lone EOT may be line noise between blocks: the first is answered with NAK
// and only the sender's repeated EOT ends the file, as standard senders expect.
bool TXYModem::confirmEnd(TCommand* command)
{
    if (endAsked_)
        return true;
    endAsked_ = true;
    send(command, nakBytes, 1);
    return false;
}

void TXYModem::receiveXEnd(const uint8_t* /*bytes*/, int /*length*/)
{
    if (!confirmEnd(currentXCommand_))
        return;
    if (const int error = commitTarget(); error != 0) {
        abortFile(error);
        return;
    }
    active_ = false;
    progress().setResult(IProgress::Finished);
    // The sender waits for this ACK before it reports success.
    send(nullptr, ackBytes, 1);
}

void TXYModem::receiveYHeader(const uint8_t* bytes, int length)
{
    if (file_ || classifyCrc(bytes, length, expectedBlock_, length - 5, true) != Block::Good) {
        if (cancelledByUser()) {
            endAtUsersCancel();
        } else {
            failureStep(nakCBytes, 2, yReceiveCommand_.get(), false);
        }
        return;
    }
    ++expectedBlock_;
    retries_ = 0;

    // The header is read within its data only: it need not hold a zero byte.
    const uint8_t* data = bytes + 3;
    const int dataLength = length - 5;
    const int nameEnd = static_cast<int>(std::find(data, data + dataLength, 0) - data);
    int nameLength = std::min(nameEnd, headerNameLimit);
    if (nameLength < nameEnd && isUtf8(data, nameEnd)) {
        // A UTF-8 name is never cut inside a character.
        while (nameLength > 0 && (data[nameLength] & 0xC0) == 0x80)
            --nameLength;
    }
    const QByteArray rawName(reinterpret_cast<const char*>(data), nameLength);
    if (rawName.isEmpty()) {
        if (debugging())
            debugLog(QStringLiteral("Done with YModem"));
        active_ = false;
        if (progress().result() == IProgress::Running)
            progress().setResult(IProgress::Finished); // a batch without files is over too
        send(nullptr, ackBytes, 1);
        return;
    }

    const QString name = safeFileName(rawName);
    if (name.isEmpty()) {
        // The instrument must never choose where on the PC a file goes. The
        // cancel goes out before the box opens, as for a file that cannot be made.
        sendCancel();
        active_ = false;
        progress().setResult(IProgress::Cancelled);
        showMessage(QStringLiteral("File Error -- aborting file receive."));
        return;
    }
    fileName_ = addTrailingBackslash(directory_) + name;
    if (!openTarget(QStringLiteral("The file ") + shownPath()
            + QStringLiteral(" already exists.\rOverwrite the File?")))
        return;

    if (nameEnd < dataLength)
        readHeaderFields(data + nameEnd + 1, dataLength - nameEnd - 1);
    else
        readHeaderFields(nullptr, 0);

    const int total = fileSize_ > 0
        ? static_cast<int>(std::min<int64_t>(fileSize_, std::numeric_limits<int>::max()))
        : 1024;
    progress().start(QStringLiteral("Receive File from Instrument"), shownPath(), total, true,
        QStringLiteral("bytes received"));
    progress().showModeless();
    endAsked_ = false;
    headerAnsweredLast_ = true;
    repeat_ = Repeat::AnswerAfterNext;
    send(yAckCommand_.get(), ackCBytes, 2);
}

// Length in decimal, then the modification time in octal, after the name.
// A negative or missing length means unknown (0); each header starts afresh
// so a length never carries over from an earlier file.
void TXYModem::readHeaderFields(const uint8_t* fields, int length)
{
    fileSize_ = 0;
    fileTime_ = 0;
    sizeKnown_ = false;
    int i = 0;
    while (i < length && isSpace(fields[i]))
        ++i;
    bool negative = false;
    if (i < length && (fields[i] == '-' || fields[i] == '+')) {
        negative = fields[i] == '-';
        ++i;
    }
    int64_t size = 0;
    if (!readNumber(fields, length, i, 10, size))
        return;
    if (!negative && size > 0) {
        fileSize_ = size;
        sizeKnown_ = true;
    }
    if (!setFileDate_)
        return;
    while (i < length && isSpace(fields[i]))
        ++i;
    int64_t time = 0;
    if (readNumber(fields, length, i, 8, time))
        fileTime_ = time;
}

void TXYModem::receiveYBlock(const uint8_t* bytes, int length, bool answerOwed)
{
    if (cancelledByUser()) {
        endAtUsersCancel();
        return;
    }
    const Block block = file_ ? classifyCrc(bytes, length, expectedBlock_, length - 5, true) : Block::Bad;
    if (block == Block::Repeat) {
        answerRepeat(answerOwed);
        return;
    }
    if (block != Block::Good) {
        repeat_ = Repeat::AnswerAtOnce;
        failureStep(nakBytes, 1, yAckCommand_.get(), false);
        return;
    }
    ++expectedBlock_;
    endAsked_ = false;
    headerAnsweredLast_ = false;
    repeat_ = Repeat::AnswerAfterNext;
    int64_t n = length - 5;
    if (sizeKnown_)
        n = std::min(n, fileSize_); // the last block's padding is not part of the file
    if (n > 0 && !writeTarget(bytes + 3, static_cast<size_t>(n)))
        return;
    retries_ = 0;
    if (sizeKnown_) {
        progress().setRemaining(
            static_cast<int>(std::min<int64_t>(fileSize_ - n, std::numeric_limits<int>::max())));
        fileSize_ -= n;
    } else {
        progress().setRemaining(1024 - (expectedBlock_ % 8) * 128); // a moving bar
    }
    // The progress serves events: a cancel given there has told the sender,
    // and this block must not be acknowledged after it.
    if (!active_)
        return;
    send(yAckCommand_.get(), ackBytes, 1);
}

// A repeat of the block answered last (the header included) came. The
// sender repeats a block when no answer came within its time-out; a repeat
// that crossed our answer on the line (the sender began it just before the
// answer reached it, as after a question to the user) is answered by that
// answer already. Answered again, the sender would hold two answers for one
// block and run one block ahead: each block's answer taken for the next
// one's, and in the end the last block's for the end's. So the first repeat
// after an answer waits for what follows: a newer block shows that the
// answer arrived; a second repeat in a row shows that it was lost (the
// sender heard nothing for a whole time-out after the first), and the answer
// goes again. Silence gets the NAK of every time-out: the sender sends again
// what it sent last, block or header, and a repeat after our NAK is the one
// asked for: it is answered at once.
void TXYModem::answerRepeat(bool answerOwed)
{
    if (repeat_ == Repeat::AnswerAfterNext && !answerOwed) {
        repeat_ = Repeat::AnswerOwed;
        send(yWaitCommand_.get(), nullptr, 0); // queued, nothing written
        return;
    }
    repeat_ = Repeat::AnswerAfterNext;
    if (headerAnsweredLast_)
        send(yAckCommand_.get(), ackCBytes, 2);
    else
        send(yAckCommand_.get(), ackBytes, 1);
}

void TXYModem::receiveYEnd()
{
    // Without an open file this is a repeated end (our ACK "C" was lost).
    if (file_) {
        if (sizeKnown_ && fileSize_ > 0) {
            // The header's length has not all come: no sender ends here, so
            // this is line noise (or a block cut short). Taken for the end, a
            // file short of its length would be kept as received. The sender
            // is asked again for what it sent last.
            repeat_ = Repeat::AnswerAtOnce;
            failureStep(nakBytes, 1, yAckCommand_.get(), false);
            return;
        }
        if (!confirmEnd(yAckCommand_.get())) {
            repeat_ = Repeat::AnswerAtOnce; // the NAK asks again for what was last sent
            return;
        }
        if (const int error = commitTarget(); error != 0) {
            abortFile(error);
            return;
        }
        if (fileTime_ > 0 && setFileDate_) {
            QFile target(fileName_);
            if (target.open(QIODevice::Append))
                target.setFileTime(headerTimeStamp(fileTime_), QFileDevice::FileModificationTime);
        }
    }
    endAsked_ = false;
    progress().finish();
    expectedBlock_ = 0;
    send(yReceiveCommand_.get(), ackCBytes, 2);
}

// ---------------------------------------------------------------- checks

TXYModem::Block TXYModem::classifySum(const uint8_t* block, int length, uint8_t expectedBlock)
{
    if (!block || length != 132)
        return Block::Bad;
    if (block[2] != static_cast<uint8_t>(255 - block[1]) || block[131] != checksum8(block + 3, 128, 0))
        return Block::Bad;
    if (block[1] == expectedBlock)
        return Block::Good;
    return block[1] == static_cast<uint8_t>(expectedBlock - 1) ? Block::Repeat : Block::Bad;
}

TXYModem::Block TXYModem::classifyCrc(
    const uint8_t* block, int length, uint8_t expectedBlock, int dataLength, bool logFaults)
{
    const bool log = logFaults && debugging();
    if (dataLength != 128 && dataLength != 1024) {
        if (log)
            debugLog(QStringLiteral("weird packet size"));
        return Block::Bad;
    }
    if (!block || length != dataLength + 5)
        return Block::Bad;
    const uint16_t received = static_cast<uint16_t>((block[3 + dataLength] << 8) | block[4 + dataLength]);
    const uint16_t computed = crc16(block + 3, dataLength, 0);
    const bool complementOk = block[2] == static_cast<uint8_t>(255 - block[1]);
    if (complementOk && received == computed) {
        if (block[1] == expectedBlock)
            return Block::Good;
        if (block[1] == static_cast<uint8_t>(expectedBlock - 1))
            return Block::Repeat;
    }
    if (log) {
        if (dataLength == 1024) {
            debugLog(QStringLiteral("bad block of data"));
        } else {
            if (block[1] != expectedBlock)
                debugLog(QStringLiteral("bad blockNum -- expected ") + hex(expectedBlock, 2)
                    + QStringLiteral(" got ") + hex(block[1], 2));
            if (block[2] != static_cast<uint8_t>(255 - expectedBlock))
                debugLog(QStringLiteral("bad mBlockNum -- expected ") + hex(255u - expectedBlock, 2)
                    + QStringLiteral(" got ") + hex(block[2], 2));
            if (received != computed)
                debugLog(QStringLiteral("bad checksum -- expected ") + hex(received, 4)
                    + QStringLiteral(" got ") + hex(computed, 4));
        }
    }
    return Block::Bad;
}

bool TXYModem::checkBlockSum(const uint8_t* block, int length, uint8_t& expectedBlock)
{
    if (classifySum(block, length, expectedBlock) != Block::Good)
        return false;
    ++expectedBlock;
    return true;
}

bool TXYModem::checkBlockCrc(const uint8_t* block, int length, uint8_t& expectedBlock, int dataLength)
{
    if (classifyCrc(block, length, expectedBlock, dataLength, true) != Block::Good)
        return false;
    ++expectedBlock;
    return true;
}

QDateTime TXYModem::headerTimeStamp(int64_t seconds)
{
    // The instrument's clock runs on local time: the seconds count its wall
    // clock from 1970-01-01 00:00, so the stamp is that wall-clock time here,
    // whatever daylight saving time was in force at either date.
    const QDateTime wallClock = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    QDateTime stamp(wallClock.date(), wallClock.time(), Qt::LocalTime);
    // A time the clocks skipped when they went forward reads as the hour after.
    for (int hours = 1; !stamp.isValid() && hours <= 3; ++hours) {
        const QDateTime later = wallClock.addSecs(hours * 3600);
        stamp = QDateTime(later.date(), later.time(), Qt::LocalTime);
    }
    return stamp;
}

QString TXYModem::safeFileName(const QByteArray& headerName)
{
    for (char c : headerName) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F)
            return {};
    }
    // Senders on current systems send UTF-8; older ones 8-bit ANSI, which is
    // almost never valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(headerName);
    if (utf8.hasError())
        name = QString::fromLatin1(headerName);
    const auto cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    name = name.mid(cut + 1);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return {};
    return name;
}

// ---------------------------------------------------------------- dialogs

bool TXYModem::selectFile()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Save As");
    request.initialDir = fileName_.isEmpty() ? directory_ : folderPart(fileName_);
    const QString chosen = dialogs().saveFile(request);
    endWaitOnUser();
    if (chosen.isEmpty())
        return false;
    fileName_ = chosen;
    return true;
}

bool TXYModem::selectDirectory()
{
    QString initial;
    if (!fileName_.isEmpty())
        initial = folderPart(fileName_);
    if (!directory_.isEmpty())
        initial = directory_;
    const QString folder = dialogs().chooseFolder(QStringLiteral("Save to Directory..."), initial);
    endWaitOnUser();
    if (folder.isEmpty())
        return false;
    directory_ = folder;
    return true;
}

} // namespace lumora
