#include "NereonSimulator.h"

#include "link/Crc16.h"

#include <QDateTime>
#include <QList>

#include <chrono>
#include <cstring>
#include <thread>

namespace lumora::test {

namespace {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;

void put16(QByteArray& b, uint16_t v)
{
    b.append(char(v >> 8)).append(char(v));
}

} // namespace

NereonSimulator::NereonSimulator(InstrumentSimulator& sim) : sim_(sim)
{
    sim_.setCommandHook(
        [this](const QByteArray& line, QByteArray& reply) { return handleLine(line, reply); });
    sim_.setByteHook([this](char byte) { return handleByte(byte); });
}

NereonSimulator::~NereonSimulator()
{
    {
        std::lock_guard l(mutex_);
        repeaterStopping_ = true;
    }
    repeaterWake_.notify_all();
    if (repeater_.joinable())
        repeater_.join();
    sim_.setCommandHook(nullptr);
    sim_.setByteHook(nullptr);
}

void NereonSimulator::repeatYModemHeader(int milliseconds, int times)
{
    std::lock_guard l(mutex_);
    yHeaderRepeatMs_ = milliseconds;
    yHeaderRepeatsLeft_ = milliseconds > 0 ? times : 0;
    yHeaderRepeats_ = 0;
    if (!repeater_.joinable())
        repeater_ = std::thread([this] { repeatHeaders(); });
}

// A header without an answer goes again, whole, once its time is up; it is
// counted once it is on the line.
void NereonSimulator::repeatHeaders()
{
    std::unique_lock l(mutex_);
    while (!repeaterStopping_) {
        repeaterWake_.wait_for(l, std::chrono::milliseconds(5));
        if (y_ != Y::AfterHeader || yHeaderRepeatsLeft_ <= 0
            || std::chrono::steady_clock::now() - yHeaderSentAt_
                < std::chrono::milliseconds(yHeaderRepeatMs_))
            continue;
        --yHeaderRepeatsLeft_;
        l.unlock();
        if (sendYBlock(0, true))
            ++yHeaderRepeats_;
        l.lock();
    }
}

void NereonSimulator::putFile(const QString& name, const QByteArray& contents)
{
    sim_.putFile(name, contents);
    std::lock_guard l(mutex_);
    files_[name.toUpper()] = contents;
}

void NereonSimulator::setFixedValues(const std::vector<float>& values, uint32_t intTime)
{
    std::lock_guard l(mutex_);
    fixedValues_ = values;
    fixedIntTime_ = intTime;
}

void NereonSimulator::setFrameInterval(int milliseconds)
{
    std::lock_guard l(mutex_);
    frameIntervalMs_ = milliseconds;
}

void NereonSimulator::setPromptPause(int milliseconds)
{
    std::lock_guard l(mutex_);
    promptPauseMs_ = milliseconds;
}

void NereonSimulator::setPace(int baud)
{
    std::lock_guard l(mutex_);
    paceBaud_ = baud;
}

void NereonSimulator::strayBeforeFrame(int n, const QByteArray& bytes)
{
    std::lock_guard l(mutex_);
    strays_[n] = QByteArray(bytes.constData(), bytes.size());
}

void NereonSimulator::loseByteOfFrame(int n, int index)
{
    std::lock_guard l(mutex_);
    lostBytes_[n] = index;
}

// One byte at a time, each when the line would have carried it: the program
// reads them as they come, never a frame at once.
void NereonSimulator::sendPaced(const QByteArray& bytes)
{
    int baud = 0;
    {
        std::lock_guard l(mutex_);
        baud = paceBaud_;
    }
    if (baud <= 0) {
        sim_.send(bytes);
        return;
    }
    const auto byteTime = std::chrono::microseconds(10'000'000 / baud);
    auto next = std::chrono::steady_clock::now();
    for (const char byte : bytes) {
        sim_.send(QByteArray(1, byte));
        next += byteTime;
        std::this_thread::sleep_until(next);
    }
}

void NereonSimulator::setBlockInterval(int milliseconds)
{
    std::lock_guard l(mutex_);
    blockIntervalMs_ = milliseconds;
}

void NereonSimulator::setYModemBlockSize(int bytes)
{
    std::lock_guard l(mutex_);
    yBlockSize_ = bytes == 1024 ? 1024 : 128;
}

void NereonSimulator::strayBeforeYModemBlock(int n, const QByteArray& bytes)
{
    std::lock_guard l(mutex_);
    yStrays_[n] = QByteArray(bytes.constData(), bytes.size());
}

void NereonSimulator::loseByteOfYModemBlock(int n, int index)
{
    std::lock_guard l(mutex_);
    yLostBytes_[n] = index;
}

void NereonSimulator::vanishAtFrame(int n)
{
    std::lock_guard l(mutex_);
    vanishAt_ = n;
}

void NereonSimulator::setPixels(int pixels)
{
    std::lock_guard l(mutex_);
    pixels_ = pixels;
}
void NereonSimulator::setChannels(int channels)
{
    std::lock_guard l(mutex_);
    channels_ = channels;
}
void NereonSimulator::setFrameSerial(const QByteArray& serial)
{
    std::lock_guard l(mutex_);
    frameSerial_ = serial;
}
void NereonSimulator::corruptEvery(int n)
{
    std::lock_guard l(mutex_);
    corruptEvery_ = n;
}
void NereonSimulator::truncateFrame(int n)
{
    std::lock_guard l(mutex_);
    truncate_ = n;
}
void NereonSimulator::setCalSource(const QByteArray& text)
{
    std::lock_guard l(mutex_);
    calSource_ = text;
}
void NereonSimulator::setGarbageBetweenFrames(bool on)
{
    std::lock_guard l(mutex_);
    garbage_ = on;
}

bool NereonSimulator::atPrompt() const
{
    std::lock_guard l(mutex_);
    return !awaitingAnswer_ && pending_.empty() && !scriptRunning_;
}

QByteArray NereonSimulator::lastAcquire() const
{
    std::lock_guard l(mutex_);
    return QByteArray(lastAcquire_.constData(), lastAcquire_.size()); // not shared with this thread
}

QByteArray NereonSimulator::lastTimes() const
{
    std::lock_guard l(mutex_);
    return QByteArray(lastTimes_.constData(), lastTimes_.size()); // not shared with this thread
}

void NereonSimulator::queueValues(const std::vector<float>& values)
{
    std::lock_guard l(mutex_);
    queuedValues_.push_back(values);
}

QByteArray NereonSimulator::sampleOutput(int format, int count, const QByteArray& channels, int process)
{
    // Called with mutex_ held. Prompted frames are queued; the rest is returned.
    QByteArray out;
    pending_.clear();
    for (int i = 0; i < count; ++i)
        for (char c : channels) {
            // Channels by number, or by letter ("a" is the first).
            const int channel = c >= 'a' && c <= 'i' ? c - 'a' : c - '1';
            if (channel < 0 || channel >= channels_)
                continue;
            Sample s;
            s.serial = frameSerial_.isEmpty() ? s.serial : frameSerial_;
            s.channel = channel;
            s.sampleIndex = i;
            s.pixels = pixels_;
            s.process = process;
            s.channelName = "Ch" + QByteArray(1, char('A' + channel));
            s.values = fixedValues_;
            s.seconds += 1000 * acquisitions_;
            s.intTime = fixedIntTime_;
            switch (format) {
            case PromptedCrc:
                pending_.push_back(binaryCrcFrame(s));
                break;
            case BinaryCrc: {
                // Nobody asks again in this format: a corrupt frame is gone.
                QByteArray frame = binaryCrcFrame(s);
                if (corruptEvery_ > 0 && (framesSent_ + 1) % corruptEvery_ == 0)
                    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x5A);
                out += frame;
                break;
            }
            case Binary:
                out += binarySample(s);
                break;
            default:
                out += asciiSample(s);
                break;
            }
            if (format != PromptedCrc)
                ++framesSent_;
        }
    return out;
}

void NereonSimulator::sendNextPrompted()
{
    QByteArray bytes;
    bool truncated = false;
    bool promptLost = false;
    bool vanishing = false;
    int pause = 0;
    {
        std::lock_guard l(mutex_);
        pause = pending_.empty() ? 0 : frameIntervalMs_;
    }
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    bool scriptGoesOn = false;
    {
        std::lock_guard l(mutex_);
        if (pending_.empty()) {
            awaitingAnswer_ = false;
            bytes = "\r\nNereon>";
            scriptGoesOn = scriptRunning_;
        } else {
            current_ = pending_.front();
            pending_.pop_front();
            ++frameCounter_;
            ++framesSent_;
            bytes = current_;
            if (corruptEvery_ > 0 && frameCounter_ % corruptEvery_ == 0)
                bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5A);
            if (vanishAt_ > 0 && frameCounter_ == vanishAt_) {
                vanishAt_ = 0;
                vanishing = true;
                bytes = bytes.left(bytes.size() / 2);
            }
            if (truncate_ > 0 && frameCounter_ == truncate_) {
                truncate_ = 0;
                truncated = true;
                bytes = bytes.left(bytes.size() / 2);
            }
            if (garbage_)
                bytes = "\r\n#@! line noise 0x7e\r\n" + bytes;
            if (const auto lost = lostBytes_.find(frameCounter_); lost != lostBytes_.end()) {
                promptLost = lost->second >= bytes.size();
                bytes.remove(lost->second, 1);
                lostBytes_.erase(lost);
            }
            if (const auto stray = strays_.find(frameCounter_); stray != strays_.end()) {
                bytes.prepend(stray->second);
                strays_.erase(stray);
            }
            awaitingAnswer_ = true;
        }
    }
    sendPaced(bytes);
    if (vanishing) {
        sim_.vanish();
        return;
    }
    if (truncated) {
        // The instrument gives up on the frame and prompts again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    if (bytes.endsWith("Nereon>")) {
        if (scriptGoesOn)
            runScript();
        return;
    }
    int promptPause = 0;
    {
        std::lock_guard l(mutex_);
        promptPause = promptPauseMs_;
    }
    if (promptPause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(promptPause));
    if (!promptLost)
        sendPaced("?");
}

// Two CANs in a row end a batch at its end too, as YMODEM senders take them
// at any point; the instrument prompts again. (Lock held on mutex_.)
bool NereonSimulator::cancelsBatchEnd(char byte, std::unique_lock<std::mutex>& lock)
{
    if (byte != CAN) {
        yCancels_ = 0;
        return false;
    }
    if (++yCancels_ < 2)
        return true;
    y_ = Y::Idle;
    yCancels_ = 0;
    lock.unlock();
    sim_.send("\r\nNereon>");
    return true;
}

void NereonSimulator::noteInputAheadOfPrompt()
{
    // More cancels are no command: only what would be one counts.
    for (const char byte : sim_.inputAhead())
        if (byte != CAN)
            aheadOfCancelPrompt_.append(byte);
}

QByteArray NereonSimulator::heardBeforeCancelPrompt() const
{
    std::lock_guard l(mutex_);
    return QByteArray(aheadOfCancelPrompt_.constData(), aheadOfCancelPrompt_.size());
}

bool NereonSimulator::handleByte(char byte)
{
    std::unique_lock l(mutex_);
    if (y_ != Y::Idle) {
        switch (y_) {
        case Y::WaitC:
            if (byte == 'C') {
                l.unlock();
                sendYBlock(0);
            } else if (byte == CAN && ++yCancels_ >= 2) {
                // Cancelled before it began.
                y_ = Y::Idle;
                yCancels_ = 0;
                l.unlock();
                sim_.send("\r\nNereon>");
            } else if (byte != CAN) {
                yCancels_ = 0;
            }
            return true;
        case Y::AfterHeader:
        case Y::Data:
            // A Ctrl-C gives the send up at once; whatever follows is the
            // start of the next command line.
            if (byte == 0x03) {
                y_ = Y::Idle;
                yCancels_ = 0;
                l.unlock();
                sim_.send("\r\nYMODEM batch failed\r\nNereon>");
                return true;
            }
            // Two CANs in a row end the transfer, as YMODEM senders take them;
            // a lone one may be line noise. The instrument prompts again.
            if (byte == CAN) {
                if (++yCancels_ >= 2) {
                    y_ = Y::Idle;
                    yCancels_ = 0;
                    noteInputAheadOfPrompt();
                    l.unlock();
                    sim_.send("\r\nNereon>");
                }
                return true;
            }
            yCancels_ = 0;
            if (byte == ACK) {
                ++yBlock_;
                const int blocks = int((yData_.size() + yBlockSize_ - 1) / yBlockSize_);
                if (y_ == Y::AfterHeader)
                    yBlock_ = 1;
                y_ = Y::Data;
                if (yStallAfter_ > 0 && yBlock_ > yStallAfter_) {
                    yStalled_ = true;
                    return true;
                }
                if (yBlock_ > blocks) {
                    y_ = Y::AfterEot;
                    l.unlock();
                    sim_.send(QByteArray(1, EOT));
                } else {
                    const int n = yBlock_;
                    l.unlock();
                    sendYBlock(n);
                }
            } else if (byte == NAK && !yStalled_) {
                const int n = y_ == Y::AfterHeader ? 0 : yBlock_;
                l.unlock();
                sendYBlock(n);
            }
            return true;
        case Y::AfterEot:
            if (cancelsBatchEnd(byte, l))
                return true;
            if (byte == ACK)
                y_ = Y::WaitFinalC;
            else if (byte == NAK) {
                l.unlock();
                sim_.send(QByteArray(1, EOT));
            }
            return true;
        case Y::WaitFinalC:
            if (cancelsBatchEnd(byte, l))
                return true;
            if (byte == 'C') {
                y_ = Y::AfterNull;
                l.unlock();
                QByteArray block(1, SOH);
                block.append(char(0)).append(char(0xFF));
                const QByteArray data(128, '\0');
                block += data;
                put16(block, crc16(data.constData(), 128, 0));
                sim_.send(block);
            }
            return true;
        case Y::AfterNull:
            if (cancelsBatchEnd(byte, l))
                return true;
            if (byte == ACK) {
                y_ = Y::Idle;
                l.unlock();
                sim_.send("\r\nNereon>");
            }
            return true;
        default:
            return true;
        }
    }
    if (!awaitingAnswer_)
        return false;
    if (byte == 0x03) {
        // Aborted: whatever comes next, a late answer to a frame included, is
        // the start of the next command line, as on the instrument.
        ++stops_;
        pending_.clear();
        awaitingAnswer_ = false;
        answerLetter_ = 0;
        const bool script = scriptRunning_;
        script_.clear();
        scriptRunning_ = false;
        l.unlock();
        sim_.send(script ? "\r\nAborting\r\nScript aborted.\r\nNereon>" : "\r\nAborting\r\nNereon>");
        return true;
    }
    if (byte == 'Y' || byte == 'X') {
        answerLetter_ = byte;
        return true;
    }
    if (byte == 0x01 && answerLetter_) {
        const char letter = answerLetter_;
        answerLetter_ = 0;
        if (letter == 'Y') {
            ++acks_;
        } else {
            ++naks_;
            pending_.push_front(current_); // sent again, whole
        }
        l.unlock();
        sendNextPrompted();
        return true;
    }
    return true;
}

void NereonSimulator::runScript()
{
    for (;;) {
        QByteArray line;
        {
            std::lock_guard l(mutex_);
            if (!scriptRunning_ || script_.empty()) {
                scriptRunning_ = false;
                return;
            }
            line = script_.front();
            script_.pop_front();
        }
        QByteArray reply;
        handleLine(line, reply);
        if (!reply.isEmpty())
            sim_.send(reply);
        std::lock_guard l(mutex_);
        if (awaitingAnswer_)
            return; // the rest follows the run's last frame
    }
}

void NereonSimulator::stallYModemAfter(int block)
{
    std::lock_guard l(mutex_);
    yStallAfter_ = block;
    yStalled_ = false;
}

bool NereonSimulator::sendYBlock(int number, bool repeat)
{
    QByteArray data;
    int pause = 0;
    int size = 128;
    QByteArray stray;
    int lost = -1;
    {
        std::lock_guard l(mutex_);
        pause = number > 0 ? blockIntervalMs_ : 0;
    }
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    {
        std::lock_guard l(mutex_);
        if (number == 0) {
            // An answer taken meanwhile (or a cancel) ends the header's time-out:
            // the instrument sends no header after its first block.
            if (repeat && y_ != Y::AfterHeader)
                return false;
            data = yName_ + '\0' + QByteArray::number(yData_.size()) + '\0';
            y_ = Y::AfterHeader;
            yHeaderSentAt_ = std::chrono::steady_clock::now();
        } else {
            size = yBlockSize_;
            data = yData_.mid(qsizetype(number - 1) * size, size);
            if (const auto s = yStrays_.find(number); s != yStrays_.end()) {
                stray = s->second;
                yStrays_.erase(s);
            }
            if (const auto b = yLostBytes_.find(number); b != yLostBytes_.end()) {
                lost = b->second;
                yLostBytes_.erase(b);
            }
        }
    }
    data.append(QByteArray(size - data.size(), number == 0 ? '\0' : '\x1A'));
    QByteArray block(1, size == 1024 ? STX : SOH);
    block.append(char(number & 0xFF)).append(char(255 - (number & 0xFF)));
    block += data;
    put16(block, crc16(data.constData(), size, 0));
    if (lost >= 0 && lost < block.size())
        block.remove(lost, 1);
    ++yBlocksSent_;
    sim_.send(stray + block);
    return true;
}

QByteArray NereonSimulator::parameterReply(const QByteArray& word) const
{
    if (word == "AUTOPARAMS")
        return " Saturation value: 60000\r\n Minimum peak value: 20000\r\n Maximum saturated pixels: 3\r\n"
               " Minimum pixels over threshold: 5\r\n Maximum attempts: 7\r\n Prefilter: 1\r\nNereon>";
    if (word == "INTPARAMS")
        return " Minimum integration time: 8 ms\r\n Maximum integration time: 4000 ms\r\n"
               " Spectrometer warmup time: 2 s\r\n Auto power down: 30\r\n Channels enabled for auto: "
               "1234\r\nNereon>";
    if (word == "FILTPARAMS")
        return " First pixel: 3\r\n Last pixel: 2040\r\n Pixel increment: 2\r\n Filter type: 1 (Boxcar)\r\n"
               " Filter size: 5\r\nNereon>";
    if (word == "LOGPARAMS")
        return " Sample interval: " + QByteArray::number(interval_) + " s\r\n Sample count: "
            + QByteArray::number(count_) + " samples\r\n Processing: " + QByteArray::number(processing_)
            + " (raw)\r\n Output format: " + QByteArray::number(outFmt_)
            + " (binary)\r\n Output destination: " + QByteArray::number(outDest_) + " (PC)\r\nNereon>";
    return {};
}

bool NereonSimulator::handleLine(const QByteArray& line, QByteArray& reply)
{
    const QByteArray trimmed = line.trimmed();
    const QString name = QString::fromLatin1(trimmed).toUpper();
    // A script the instrument captured itself (read before this simulator's lock).
    const QByteArray captured = name.endsWith(QLatin1String(".CMD")) ? sim_.file(name) : QByteArray();
    std::unique_lock l(mutex_);
    const int blank = trimmed.indexOf(' ');
    const QByteArray word = (blank < 0 ? trimmed : trimmed.left(blank)).toUpper();
    const QByteArray rest = blank < 0 ? QByteArray() : trimmed.mid(blank + 1).trimmed();
    if (name.endsWith(QLatin1String(".CMD")) && (files_.count(name) || !captured.isEmpty())) {
        script_.clear();
        QByteArray text = files_.count(name) ? files_[name] : captured;
        for (const QByteArray& scriptLine : text.replace('\r', '\n').split('\n'))
            if (!scriptLine.trimmed().isEmpty())
                script_.push_back(scriptLine.trimmed());
        scriptRunning_ = true;
        l.unlock();
        runScript();
        reply.clear();
        return true;
    }
    if (word == "AUTOPARAMS" || word == "INTPARAMS" || word == "FILTPARAMS") {
        reply = parameterReply(word);
        return true;
    }
    if (word == "LOGPARAMS") {
        const QList<QByteArray> items = rest.split(',');
        if (!rest.isEmpty()) {
            int* fields[] = {&interval_, &count_, &processing_, &outFmt_, &outDest_};
            for (int i = 0; i < items.size() && i < 5; ++i)
                *fields[i] = items[i].trimmed().toInt();
        }
        reply = parameterReply(word);
        return true;
    }
    // "times,,,100" sets the third channel's time (commas skip channels).
    if (word == "TIMES" || word.startsWith("TIMES,")) {
        lastTimes_ = trimmed;
        for (int c = 1; c <= channels_; ++c)
            reply += "Channel " + QByteArray::number(c) + ":  " + QByteArray::number(64 * c) + " ms\r\n";
        reply += "Nereon>";
        return true;
    }
    if (word == "VER") {
        reply = "Nereon firmware version: 1.30, built 2026\r\nNereon>";
        return true;
    }
    if (word == "SHOWCAL") {
        reply = "Cal Source: " + calSource_ + "\r\nLinearity: on\r\nNereon>";
        return true;
    }
    if (word == "SLEEP") {
        ++sleeps_;
        reply = rest.isEmpty() ? QByteArray() : QByteArray("Waking\r\nNereon>");
        return true;
    }
    if (word == "POWER" || word == "SHUTTER")
        return reply = "Nereon>", true;
    // The clock: read, or set (taken as given).
    if (word == "DATE") {
        reply = rest.isEmpty()
            ? QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yy HH:mm:ss")).toLatin1()
                + "\r\nNereon>"
            : QByteArray("Nereon>");
        return true;
    }
    if (word == "DIR" && !rest.isEmpty() && !rest.contains('*')) {
        const QString name = QString::fromLatin1(rest);
        reply = "Directory of C:\\\r\n";
        if (files_.count(name.toUpper())) {
            const QByteArray size = QByteArray::number(files_[name.toUpper()].size());
            QString base = name.section('.', 0, 0), ext = name.section('.', 1);
            reply += (base.leftJustified(8, ' ', true) + ' ' + ext.leftJustified(3, ' ', true)).toLatin1()
                + ' ' + QByteArray(10 - size.size(), ' ') + size + " 26-12-14 10:15\r\n";
        }
        reply += "    1 File(s)    1,234,567 bytes free\r\nNereon>";
        return true;
    }
    if (word == "YS") {
        const QString name = QString::fromLatin1(rest);
        if (!files_.count(name.toUpper())) {
            reply = "File not found\r\nNereon>";
            return true;
        }
        yName_ = rest;
        yData_ = files_[name.toUpper()];
        yBlock_ = 0;
        yCancels_ = 0;
        y_ = Y::WaitC;
        reply = "Sending: " + rest + "\r\n";
        return true;
    }
    const bool start = word == "START";
    const QByteArray command = start ? rest : trimmed;
    const QList<QByteArray> words = command.split(' ');
    const QByteArray verb = words.value(0).toUpper();
    if (verb == "ACQUIRE" || verb == "LOG") {
        lastAcquire_ = trimmed;
        if (!queuedValues_.empty()) {
            fixedValues_ = queuedValues_.front();
            queuedValues_.pop_front();
        }
        const QList<QByteArray> items = words.mid(2).join(' ').split(',');
        int count = count_, format = outFmt_, process = processing_;
        QByteArray channels = "123456789";
        if (verb == "ACQUIRE" && items.size() >= 7) {
            count = items[0].toInt();
            process = items[3].toInt();
            format = items[4].toInt();
            channels = items[6];
        } else if (!items.isEmpty()) {
            count = items[0].toInt();
        }
        reply = sampleOutput(format, count, channels, process);
        ++acquisitions_;
        if (format == PromptedCrc) {
            l.unlock();
            sendNextPrompted();
            reply.clear();
            return true;
        }
        reply += "\r\nNereon>";
        return true;
    }
    return false;
}

} // namespace lumora::test
