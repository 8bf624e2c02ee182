/*
 * Extends the simulated instrument through its command hook: a line is answered here when it reads
 * or sets the clock, names a stored .CMD script, or asks with YS for a stored file. YS also
 * installs a byte hook, so each byte the receiver sends goes to ymodemByte. ymodemByte steps
 * through header, data blocks, EOT and the closing empty header, then finishSending drops the byte
 * hook and puts the prompt back. The clock offset, the recorded lines, the block count and the
 * cancel flag sit under mutex_ so the test thread can read them; the sender's state is touched
 * only from the hooks.
 */
#include "SimulatorTools.h"

#include "XmodemBlocks.h"

namespace lumora::test {

SimulatorTools::SimulatorTools(InstrumentSimulator& sim) : sim_(sim)
{
    // The result of handle tells the simulator whether this object took the line.
    sim_.setCommandHook([this](const QByteArray& line, QByteArray& reply) { return handle(line, reply); });
}

SimulatorTools::~SimulatorTools()
{
    // Both hooks capture this object, so both are cleared before it goes.
    sim_.setCommandHook({});
    sim_.setByteHook({});
}

namespace {
constexpr char eot = 0x04, ack = 0x06, nak = 0x15, can = 0x18;
constexpr int ymodemBlockSize = 1024;
} // namespace

int SimulatorTools::ymodemBlocksSent() const
{
    std::lock_guard lock(mutex_);
    return blocksSent_;
}

bool SimulatorTools::ymodemCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// A block: 128 bytes for the header blocks (NUL-padded), 1024 for data
// (padded with SUB), CRC-16 after it.
QByteArray SimulatorTools::block(int number, const QByteArray& data) const
{
    if (number == 0)
        return headerBlock(data);
    // Block 256 goes out numbered 0, as the one-byte field wraps; 100 bytes of data get 924 SUB
    // bytes after them.
    return crcBlock(static_cast<uint8_t>(number & 0xFF), data.leftJustified(ymodemBlockSize, '\x1A', true));
}

void SimulatorTools::finishSending(bool cancelled)
{
    // The state is Idle before the byte hook is dropped, so nothing that follows still counts as
    // part of the transfer.
    send_ = Send::Idle;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = cancelled;
    }
    sim_.setByteHook({});
    sim_.send("\r\nNereon>");
}

bool SimulatorTools::ymodemByte(char byte)
{
    // A single CAN is swallowed; only two in a row end the send as cancelled, and any other byte
    // starts the count again.
    if (byte == can) {
        if (++canCount_ >= 2)
            finishSending(true);
        return true;
    }
    canCount_ = 0;
    // Rounds up: 2500 bytes make (2500 + 1023) / 1024 = 3 blocks, and an empty file makes 0.
    const int blocks = static_cast<int>((sendData_.size() + ymodemBlockSize - 1) / ymodemBlockSize);
    const QByteArray header = sendName_.toLatin1() + '\0' + QByteArray::number(sendData_.size());
    const auto sendData = [this] {
        // Block n carries the bytes from (n - 1) * 1024, so block 3 of 2500 bytes carries 452 and
        // is padded.
        sim_.send(block(sendBlock_, sendData_.mid((sendBlock_ - 1) * ymodemBlockSize, ymodemBlockSize)));
        std::lock_guard lock(mutex_);
        ++blocksSent_;
    };
    switch (send_) {
    case Send::Header:
        if (byte == 'C' || byte == nak) {
            sim_.send(block(0, header));
            send_ = Send::HeaderAck;
        }
        break;
    case Send::HeaderAck:
        if (byte == ack)
            send_ = Send::DataStart;
        else if (byte == nak)
            sim_.send(block(0, header));
        break;
    case Send::DataStart:
        if (byte == 'C') {
            sendBlock_ = 1;
            // With no data there are no blocks, so EOT follows the header at once.
            if (blocks == 0) {
                sim_.send(QByteArray(1, eot));
                send_ = Send::EotAck;
            } else {
                sendData();
                send_ = Send::DataAck;
            }
        }
        break;
    case Send::DataAck:
        if (byte == nak) {
            // A NAK repeats the same block, and the repeat is counted again.
            sendData();
        } else if (byte == ack) {
            if (sendBlock_ >= blocks) {
                sim_.send(QByteArray(1, eot));
                send_ = Send::EotAck;
            } else {
                ++sendBlock_;
                sendData();
            }
        }
        break;
    case Send::EotAck:
        if (byte == nak)
            sim_.send(QByteArray(1, eot));
        else if (byte == ack)
            send_ = Send::EndStart;
        break;
    case Send::EndStart:
        // After the EOT is acknowledged, the receiver's 'C' asks for the next file; an empty
        // header says there is none.
        if (byte == 'C') {
            sim_.send(block(0, QByteArray()));
            send_ = Send::EndAck;
        }
        break;
    case Send::EndAck:
        if (byte == ack)
            finishSending(false);
        else if (byte == nak)
            sim_.send(block(0, QByteArray()));
        break;
    case Send::Idle:
        // Outside a transfer the byte is not taken.
        return false;
    }
    return true;
}

void SimulatorTools::setClock(const QDateTime& now)
{
    std::lock_guard lock(mutex_);
    // Only the offset is kept, so the instrument's clock keeps running from the time set.
    offsetMs_ = QDateTime::currentDateTime().msecsTo(now);
}

QDateTime SimulatorTools::clock() const
{
    std::lock_guard lock(mutex_);
    return QDateTime::currentDateTime().addMSecs(offsetMs_);
}

QStringList SimulatorTools::linesRun() const
{
    std::lock_guard lock(mutex_);
    return linesRun_;
}

QStringList SimulatorTools::clockSettings() const
{
    std::lock_guard lock(mutex_);
    return clockSettings_;
}

bool SimulatorTools::handle(const QByteArray& line, QByteArray& reply)
{
    const QString text = QString::fromLatin1(line).trimmed();
    // The command word is matched in any case, while the rest keeps its own case for file names
    // and dates.
    const QString word = text.section(QLatin1Char(' '), 0, 0).toUpper();
    const QString rest = text.section(QLatin1Char(' '), 1).trimmed();
    if (word == QLatin1String("YS") && sim_.hasFile(rest)) {
        sendName_ = rest.toUpper();
        sendData_ = sim_.file(rest);
        sendBlock_ = 0;
        canCount_ = 0;
        send_ = Send::Header;
        sim_.setByteHook([this](char byte) { return ymodemByte(byte); });
        // The header goes out only once the receiver asks with 'C' or NAK.
        reply = "Sending: " + sendName_.toLatin1() + "\r\n";
        return true;
    }
    if (word == QLatin1String("DATE")) {
        if (rest.isEmpty()) {
            reply = clock().toString(QStringLiteral("MM/dd/yy HH:mm:ss")).toLatin1() + "\r\nNereon>";
            return true;
        }
        QDateTime set = QDateTime::fromString(rest, QStringLiteral("MM/dd/yy HH:mm:ss"));
        if (!set.isValid()) {
            reply = "Bad date\r\nNereon>";
            return true;
        }
        // Two-digit years parse into the 1900s, so "01/02/49" becomes 2049, while "50" stays 1950.
        if (set.date().year() < 1950)
            set = set.addYears(100); // the instrument's century: 2000 to 2049
        std::lock_guard lock(mutex_);
        clockSettings_ << rest;
        offsetMs_ = QDateTime::currentDateTime().msecsTo(set);
        reply = "Nereon>";
        return true;
    }
    if (!text.isEmpty() && !text.contains(QLatin1Char(' ')) && text.toUpper().endsWith(QLatin1String(".CMD"))
        && sim_.hasFile(text)) {
        QByteArray out;
        // Lines end in CR; trimming removes a following LF, and blank lines are neither run nor
        // recorded.
        const QList<QByteArray> lines = sim_.file(text).split('\r');
        for (QByteArray scriptLine : lines) {
            scriptLine = scriptLine.trimmed();
            if (scriptLine.isEmpty())
                continue;
            {
                std::lock_guard lock(mutex_);
                linesRun_ << QString::fromLatin1(scriptLine);
            }
            out += "Nereon>" + scriptLine + "\r\n";
        }
        reply = out + "Nereon>";
        return true;
    }
    // A YS for an absent file, a script with spaces, and any other command are all left untaken.
    return false;
}

} // namespace lumora::test
