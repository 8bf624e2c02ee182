#include "InstrumentSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lumora::test {

namespace {

constexpr char wakeUpByte = 0x03;
constexpr char endOfFileByte = 0x1A;
constexpr int loadBaud = 57600; // "Lo ;B3" loads S-records at this rate

int speedToBaud(speed_t speed)
{
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    default:
        return 0;
    }
}

// The 12-character name column of a PicoDOS listing: name padded to 8, a
// blank, extension padded to 3.
QByteArray dosNameColumn(const QString& name)
{
    const int dot = name.lastIndexOf('.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    return (base.leftJustified(8, ' ', true) + ' ' + ext.leftJustified(3, ' ', true)).toLatin1();
}

QByteArray withThousands(qint64 value)
{
    QByteArray digits = QByteArray::number(value);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return digits;
}

// One line of a PicoDOS listing: name column, size right-aligned in 10, date.
QByteArray listingLine(const QByteArray& nameColumn, const QByteArray& size, const QByteArray& date)
{
    return nameColumn.leftJustified(12, ' ', true) + ' ' + size.rightJustified(10, ' ') + ' ' + date + "\r\n";
}

QByteArray garbled(QByteArray text)
{
    for (char& c : text)
        if (c != '\r' && c != '\n')
            c = '#';
    return text;
}

QString fileKey(const QString& name)
{
    return name.trimmed().toUpper();
}

// A copy that shares no data with the original: the simulator's thread goes
// on appending to its own arrays after a test has taken a copy.
QByteArray deepCopy(const QByteArray& bytes)
{
    return QByteArray(bytes.constData(), bytes.size());
}

} // namespace

InstrumentSimulator::InstrumentSimulator()
{
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
        master_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // Raw from the start, so nothing is translated before the port sets its mode.
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
    tcsetattr(slave, TCSANOW, &mode);
    // The code under test opens the slave by name; holding it open here would
    // keep its exclusive-use flag alive across the port's close and reopen.
    ::close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe(wakePipe_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    thread_ = std::thread([this] { run(); });
}

InstrumentSimulator::~InstrumentSimulator()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (wakePipe_[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] auto n = ::write(wakePipe_[1], &b, 1);
    }
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0)
        ::close(master_);
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

bool InstrumentSimulator::isOpen() const
{
    return !slavePath_.isEmpty();
}
QString InstrumentSimulator::portPath() const
{
    return slavePath_;
}

void InstrumentSimulator::setBaud(int baud)
{
    std::lock_guard lock(mutex_);
    baud_ = baud;
}

void InstrumentSimulator::setIdentity(const QByteArray& model, const QByteArray& serial)
{
    std::lock_guard lock(mutex_);
    model_ = model;
    serial_ = serial;
}

void InstrumentSimulator::setWakeReply(const QByteArray& reply)
{
    std::lock_guard lock(mutex_);
    wakeReply_ = reply;
}

void InstrumentSimulator::ignoreWakeUps(int count)
{
    std::lock_guard lock(mutex_);
    ignoreWakeUps_ = count;
}

void InstrumentSimulator::setSilent(bool silent)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

void InstrumentSimulator::setReplyDelay(int milliseconds)
{
    std::lock_guard lock(mutex_);
    replyDelayMs_ = milliseconds;
}

void InstrumentSimulator::garbleReplies(int count)
{
    std::lock_guard lock(mutex_);
    garble_ = count;
}

void InstrumentSimulator::setPromptDelay(int milliseconds)
{
    std::lock_guard lock(mutex_);
    promptDelayMs_ = milliseconds;
}

void InstrumentSimulator::loseByteOfNextFile(int index)
{
    std::lock_guard lock(mutex_);
    lostByte_ = index;
}

void InstrumentSimulator::setLineRate(int bytesPerSecond)
{
    std::lock_guard lock(mutex_);
    lineRate_ = bytesPerSecond;
}

void InstrumentSimulator::setPace(int baud)
{
    paceBaud_ = std::max(baud, 0);
}

void InstrumentSimulator::setNoise(int everyBytes)
{
    std::lock_guard io(ioMutex_);
    noiseEvery_ = std::max(everyBytes, 0);
    untilNoise_ = noiseEvery_;
}

void InstrumentSimulator::setFreeBytes(qint64 bytes)
{
    std::lock_guard lock(mutex_);
    freeBytes_ = bytes;
}

void InstrumentSimulator::setFlashKeyImage(const QByteArray& image)
{
    std::lock_guard lock(mutex_);
    flashKeyImage_ = image;
}

// A hook runs unlocked on the simulator's thread. Replacing it from another
// thread waits for a call in progress, so whoever owns the old hook may go
// once this returns.
void InstrumentSimulator::awaitHookCalls(std::unique_lock<std::mutex>& lock)
{
    if (std::this_thread::get_id() != thread_.get_id())
        changed_.wait(lock, [this] { return hookCalls_ == 0; });
}

void InstrumentSimulator::setByteHook(ByteHook hook)
{
    std::unique_lock lock(mutex_);
    awaitHookCalls(lock);
    byteHook_ = std::move(hook);
}

void InstrumentSimulator::setLineObserver(LineObserver observer)
{
    std::unique_lock lock(mutex_);
    awaitHookCalls(lock);
    lineObserver_ = std::move(observer);
}

void InstrumentSimulator::setCommandHook(CommandHook hook)
{
    std::unique_lock lock(mutex_);
    awaitHookCalls(lock);
    hook_ = std::move(hook);
}

void InstrumentSimulator::endHookCall()
{
    {
        std::lock_guard lock(mutex_);
        --hookCalls_;
    }
    changed_.notify_all();
}

InstrumentSimulator::CommandHook InstrumentSimulator::commandHook() const
{
    std::lock_guard lock(mutex_);
    return hook_;
}

void InstrumentSimulator::send(const QByteArray& bytes)
{
    writeOut(bytes);
}

void InstrumentSimulator::vanish()
{
    std::unique_lock lock(mutex_);
    if (master_ < 0)
        return;
    // The reader thread polls the descriptor, so only it may close it.
    vanishRequested_ = true;
    lock.unlock();
    changed_.notify_all();
    const char b = 1;
    [[maybe_unused]] auto n = ::write(wakePipe_[1], &b, 1);
    lock.lock();
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return master_ < 0; });
}

void InstrumentSimulator::putFile(const QString& name, const QByteArray& contents)
{
    std::lock_guard lock(mutex_);
    files_[fileKey(name)] = deepCopy(contents);
}

bool InstrumentSimulator::hasFile(const QString& name) const
{
    std::lock_guard lock(mutex_);
    return files_.count(fileKey(name)) != 0;
}

QByteArray InstrumentSimulator::file(const QString& name) const
{
    std::lock_guard lock(mutex_);
    const auto it = files_.find(fileKey(name));
    return it == files_.end() ? QByteArray() : deepCopy(it->second);
}

void InstrumentSimulator::setFileDate(const QString& name, const QByteArray& date)
{
    std::lock_guard lock(mutex_);
    fileDates_[fileKey(name)] = date;
}

void InstrumentSimulator::addListingLine(
    const QByteArray& nameColumn, const QByteArray& size, const QByteArray& date)
{
    std::lock_guard lock(mutex_);
    extraListingLines_ << listingLine(nameColumn, size, date);
}

QStringList InstrumentSimulator::fileNames() const
{
    std::lock_guard lock(mutex_);
    QStringList names;
    for (const auto& [name, contents] : files_)
        names << name;
    return names;
}

std::vector<InstrumentSimulator::Segment> InstrumentSimulator::segments() const
{
    std::lock_guard lock(mutex_);
    std::vector<Segment> copy;
    for (const Segment& segment : segments_)
        copy.push_back(Segment{segment.baud, deepCopy(segment.bytes)});
    return copy;
}

QByteArray InstrumentSimulator::receivedAt(int baud) const
{
    std::lock_guard lock(mutex_);
    QByteArray bytes;
    for (const Segment& segment : segments_)
        if (segment.baud == baud)
            bytes.append(segment.bytes.constData(), segment.bytes.size());
    return bytes;
}

QByteArray InstrumentSimulator::received() const
{
    std::lock_guard lock(mutex_);
    QByteArray bytes;
    for (const Segment& segment : segments_)
        bytes.append(segment.bytes.constData(), segment.bytes.size());
    return bytes;
}

QStringList InstrumentSimulator::commandLines() const
{
    std::lock_guard lock(mutex_);
    // A list of its own: a shared one would be released by the test's thread
    // while this thread appends to it.
    QStringList copy = lines_;
    copy.detach();
    return copy;
}

int InstrumentSimulator::wakeUpsReceived() const
{
    std::lock_guard lock(mutex_);
    return wakeUps_;
}

std::vector<int> InstrumentSimulator::wakeUpBauds() const
{
    std::lock_guard lock(mutex_);
    return wakeUpBauds_;
}

void InstrumentSimulator::clearRecord()
{
    std::lock_guard lock(mutex_);
    segments_.clear();
    lines_.clear();
    wakeUps_ = 0;
    wakeUpBauds_.clear();
}

bool InstrumentSimulator::flashUnlocked() const
{
    std::lock_guard lock(mutex_);
    return flashUnlocked_;
}

QByteArray InstrumentSimulator::flashImage() const
{
    std::lock_guard lock(mutex_);
    return deepCopy(flashImage_);
}

int InstrumentSimulator::resets() const
{
    std::lock_guard lock(mutex_);
    return resets_;
}

bool InstrumentSimulator::waitFor(
    const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return condition();
        }
    }
    return true;
}

// --- The instrument's thread ---

void InstrumentSimulator::run()
{
    char buffer[4096];
    for (;;) {
        if (!pendingInput_.isEmpty()) {
            // Input that arrived while a listing or file was being sent.
            reading_ = pendingInput_;
            pendingInput_.clear();
            handleReading();
            continue;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, 50);
        if (fds[1].revents & POLLIN) {
            char drain[16];
            [[maybe_unused]] auto n = ::read(wakePipe_[0], drain, sizeof drain);
        }
        {
            std::unique_lock lock(mutex_);
            if (stopping_)
                return;
            if (vanishRequested_ && master_ >= 0) {
                std::lock_guard io(ioMutex_);
                ::close(master_);
                master_ = -1;
                vanishRequested_ = false;
                lock.unlock();
                changed_.notify_all();
                continue;
            }
        }
        if (master_ < 0 || ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                reading_ = QByteArray(buffer, n);
                handleReading();
                continue;
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No process has the slave open (the port is closed or reopening).
            std::unique_lock lock(mutex_);
            changed_.wait_for(
                lock, std::chrono::milliseconds(5), [this] { return stopping_.load() || vanishRequested_; });
        }
    }
}

void InstrumentSimulator::handleReading()
{
    const int baud = terminalBaud();
    readingAt_ = 0;
    while (readingAt_ < reading_.size())
        handleByte(reading_[readingAt_++], baud);
    reading_.clear();
    readingAt_ = 0;
    changed_.notify_all();
}

QByteArray InstrumentSimulator::inputAhead()
{
    // What the pseudo-terminal holds still unread joins the input read while
    // sending, after what was read before it.
    char buffer[4096];
    for (;;) {
        pollfd in{master_, POLLIN, 0};
        if (master_ < 0 || ::poll(&in, 1, 0) <= 0 || !(in.revents & POLLIN))
            break;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pendingInput_.append(buffer, n);
    }
    return reading_.mid(readingAt_) + pendingInput_;
}

int InstrumentSimulator::terminalBaud() const
{
    termios mode{};
    // On Linux the master reports the slave's settings.
    if (tcgetattr(master_, &mode) != 0)
        return 0;
    return speedToBaud(cfgetospeed(&mode));
}

void InstrumentSimulator::record(char byte, int baud)
{
    if (segments_.empty() || segments_.back().baud != baud)
        segments_.push_back(Segment{baud, {}});
    segments_.back().bytes.append(byte);
}

void InstrumentSimulator::handleByte(char byte, int terminalBaud)
{
    std::unique_lock lock(mutex_);
    record(byte, terminalBaud);
    if (mode_ == Mode::Loading) {
        if (terminalBaud == loadBaud) {
            loadData_.append(byte);
        } else if (terminalBaud == baud_ && byte == '%') {
            lock.unlock();
            finishLoad();
        }
        return;
    }
    if (terminalBaud != baud_ || silent_)
        return; // noise at a foreign rate, or an instrument that says nothing
    if (ByteHook hook = byteHook_) {
        ++hookCalls_;
        lock.unlock();
        const bool taken = hook(byte);
        endHookCall();
        if (taken)
            return;
        lock.lock();
    }
    if (byte == wakeUpByte) {
        ++wakeUps_;
        wakeUpBauds_.push_back(terminalBaud);
        line_.clear();
        if (ignoreWakeUps_ > 0) {
            --ignoreWakeUps_;
            return;
        }
        const QByteArray text = "\r\n" + wakeReply_ + "\r\n";
        lock.unlock();
        reply(text);
        return;
    }
    if (mode_ == Mode::Capture) {
        if (byte == endOfFileByte) {
            files_[captureName_] = deepCopy(captureData_);
            mode_ = Mode::PicoDos;
            lock.unlock();
            prompt();
        } else {
            captureData_.append(byte);
            if (byte == '\r' || byte == '\n') {
                lock.unlock();
                reply("\r\nCapture>");
            }
        }
        return;
    }
    if (byte == '\n')
        return;
    if (byte != '\r') {
        line_.append(byte);
        lock.unlock();
        writeOut(QByteArray(1, byte)); // the terminal's echo
        return;
    }
    const QByteArray line = line_;
    line_.clear();
    lines_ << QString::fromLatin1(line);
    const Mode mode = mode_;
    const LineObserver observer = lineObserver_;
    if (observer)
        ++hookCalls_;
    lock.unlock();
    if (observer) {
        observer(line);
        endHookCall();
    }
    writeOut("\r\n");
    if (mode == Mode::PicoDos)
        handlePicoDosLine(line);
    else
        handleMonitorLine(line);
}

void InstrumentSimulator::handlePicoDosLine(const QByteArray& line)
{
    std::unique_lock lock(mutex_);
    if (CommandHook hook = hook_) {
        // Unlocked: a hook may look at the instrument's files.
        ++hookCalls_;
        lock.unlock();
        QByteArray text;
        const bool answered = hook(line, text);
        endHookCall();
        if (answered) {
            reply(text);
            return;
        }
        lock.lock();
    }
    const QByteArray trimmed = line.trimmed();
    const int blank = trimmed.indexOf(' ');
    const QByteArray word = (blank < 0 ? trimmed : trimmed.left(blank)).toUpper();
    const QString rest = blank < 0 ? QString() : QString::fromLatin1(trimmed.mid(blank + 1)).trimmed();

    if (word == "ID") {
        const QByteArray text = "Model: " + model_ + "\r\nSerial: " + serial_ + "\r\nNereon>";
        lock.unlock();
        reply(text);
    } else if (word == "DIR") {
        const QByteArray text = directoryListing();
        lock.unlock();
        reply(text);
    } else if (word == "TYPE") {
        const QString name = fileKey(rest.section(',', 0, 0));
        const auto it = files_.find(name);
        if (it == files_.end()) {
            lock.unlock();
            reply("File not found\r\nNereon>");
            return;
        }
        QByteArray contents = it->second;
        if (lostByte_ >= 0 && lostByte_ < contents.size())
            contents.remove(lostByte_, 1);
        lostByte_ = -1;
        const int promptDelay = promptDelayMs_;
        lock.unlock();
        if (!sendInterruptibly(contents))
            return; // Ctrl-C: the rest of the file is not sent
        if (promptDelay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(promptDelay));
        prompt();
    } else if (word == "CAPTURE" && !rest.isEmpty()) {
        captureName_ = fileKey(rest);
        captureData_.clear();
        mode_ = Mode::Capture;
        lock.unlock();
        reply("Capture>");
    } else if (word == "REN") {
        const QStringList names = rest.split(' ', Qt::SkipEmptyParts);
        const auto it = names.size() == 2 ? files_.find(fileKey(names[0])) : files_.end();
        QByteArray text = "File not found\r\nNereon>";
        if (it != files_.end()) {
            QByteArray contents = it->second;
            files_.erase(it);
            files_[fileKey(names[1])] = contents;
            text = "Nereon>";
        }
        lock.unlock();
        reply(text);
    } else if (word == "DEL") {
        const bool erased = files_.erase(fileKey(rest)) != 0;
        lock.unlock();
        reply(erased ? "Nereon>" : "File not found\r\nNereon>");
    } else if (word == "BAUD" && rest.section(' ', 0, 0).toInt() > 0) {
        const int rate = rest.section(' ', 0, 0).toInt();
        lock.unlock();
        reply("Changing to " + QByteArray::number(rate) + " BAUD\r\nHit <return> when ready...");
        lock.lock();
        baud_ = rate;
    } else if (word == "TOM8") {
        mode_ = Mode::Monitor;
        lock.unlock();
        reply("TOM8 V2,  PIC V1,  Copyright 1997 Onset Computer\r\n>");
    } else if (word.isEmpty()) {
        lock.unlock();
        prompt();
    } else {
        lock.unlock();
        reply("Unknown command\r\nNereon>");
    }
}

QByteArray InstrumentSimulator::directoryListing() const
{
    QByteArray text = "Directory of C:\\\r\n";
    for (const auto& [name, contents] : files_) {
        const auto date = fileDates_.find(name);
        text += listingLine(dosNameColumn(name), withThousands(contents.size()),
            date == fileDates_.end() ? QByteArray("26-12-14 10:15") : date->second);
    }
    for (const QByteArray& line : extraListingLines_)
        text += line;
    const auto count = static_cast<int>(files_.size() + extraListingLines_.size());
    text += "    " + QByteArray::number(count) + " File(s)    " + withThousands(freeBytes_)
        + " bytes free\r\nNereon>";
    return text;
}

void InstrumentSimulator::reply(QByteArray text)
{
    int delayMs = 0;
    {
        std::unique_lock lock(mutex_);
        if (silent_)
            return;
        delayMs = replyDelayMs_;
        if (garble_ > 0) {
            --garble_;
            text = garbled(text);
        }
        if (delayMs > 0)
            changed_.wait_for(lock, std::chrono::milliseconds(delayMs),
                [this] { return stopping_.load() || vanishRequested_; });
        if (stopping_ || vanishRequested_)
            return;
    }
    writeOut(text);
}

bool InstrumentSimulator::sendInterruptibly(const QByteArray& bytes)
{
    int rate = 0;
    {
        std::lock_guard lock(mutex_);
        if (silent_)
            return true;
        rate = lineRate_;
    }
    if (rate <= 0) {
        writeOut(bytes);
        return true;
    }
    // At the line's pace, 10 ms of bytes at a time, listening between pieces.
    const qsizetype piece = std::max(1, rate / 100);
    auto next = std::chrono::steady_clock::now();
    for (qsizetype done = 0; done < bytes.size(); done += piece) {
        writeOut(bytes.mid(done, piece));
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        char input[256];
        const ssize_t n = master_ >= 0 ? ::read(master_, input, sizeof input) : 0;
        if (n > 0) {
            pendingInput_.append(input, n);
            if (pendingInput_.contains(wakeUpByte))
                return false;
        }
        if (stopping_)
            return false;
        std::lock_guard lock(mutex_);
        if (vanishRequested_)
            return false; // the instrument goes away mid-file
    }
    return true;
}

void InstrumentSimulator::prompt()
{
    reply("\r\nNereon>");
}

QByteArray InstrumentSimulator::withNoise(const QByteArray& bytes)
{
    if (noiseEvery_ <= 0)
        return bytes;
    const auto next = [this] {
        noiseSeed_ = noiseSeed_ * 1103515245u + 12345u;
        return noiseSeed_ >> 8;
    };
    QByteArray out;
    qsizetype from = 0;
    while (bytes.size() - from > untilNoise_) {
        out += bytes.mid(from, untilNoise_);
        from += untilNoise_;
        const uint32_t pick = next();
        out += pick % 4 == 0 ? '?' : static_cast<char>(pick >> 4); // a "?" is a prompt to the program
        untilNoise_ = noiseEvery_ / 2 + static_cast<qint64>(next() % static_cast<uint32_t>(noiseEvery_ + 1));
    }
    untilNoise_ -= bytes.size() - from;
    out += bytes.mid(from);
    return out;
}

void InstrumentSimulator::writeOut(const QByteArray& original)
{
    std::lock_guard io(ioMutex_);
    const QByteArray bytes = withNoise(original);
    const int baud = paceBaud_.load();
    if (baud <= 0) {
        writeNow(bytes.constData(), bytes.size());
        return;
    }
    // A few milliseconds' worth at a time, each piece when the line would
    // have sent the bytes before it.
    using namespace std::chrono;
    const qsizetype piece = std::max(1, baud / 10 / 200);
    const auto start = steady_clock::now();
    for (qsizetype done = 0; done < bytes.size() && master_ >= 0 && !stopping_; done += piece) {
        std::this_thread::sleep_until(start + microseconds(done * 10 * 1000000LL / baud));
        writeNow(bytes.constData() + done, std::min(piece, bytes.size() - done));
    }
}

void InstrumentSimulator::writeNow(const char* bytes, qsizetype n)
{
    qsizetype done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (master_ >= 0 && done < n) {
        const ssize_t written = ::write(master_, bytes + done, static_cast<size_t>(n - done));
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
            return;
        if (std::chrono::steady_clock::now() > deadline || stopping_)
            return; // nobody reads: drop the rest, as a line would
        pollfd out{master_, POLLOUT, 0};
        ::poll(&out, 1, 5);
    }
}

} // namespace lumora::test
