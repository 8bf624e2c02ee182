// XMODEM/YMODEM reception end to end: through a real port and reader thread
// on a pseudo-terminal, against the standard senders sx and sb (lrzsz) and a
// scripted sender that misbehaves on purpose.
#include "link/Xymodem.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/Crc16.h"
#include "link/PortClasses.h"
#include "platform/ComPortTable.h"
#include "support/FileSizeLimit.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"
#include "support/WaitUntil.h"
#include "support/XmodemBlocks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumora {
namespace {

using namespace std::chrono_literals;

constexpr int comNumber = 14;

// The device side: attached to the port, it passes the receiver's codes to it
// and sends the receiver's bytes through the port.
class TransferDevice : public IPortDevice, public IDataHandler, public ITransferLink {
public:
    TXYModem receiver{this};
    TPort* port = nullptr;
    QByteArray plainData;

    void attach(TPort* p)
    {
        port = p;
        p->setDevice(this);
        p->setDataHandler(this);
    }

    void handleData(const uint8_t* bytes, int length, int code) override
    {
        if (std::abs(code) >= receiver.getFirstCommandId() && std::abs(code) <= receiver.getLastCommandId())
            receiver.handleData(bytes, length, code);
        else if (code == 0)
            plainData.append(reinterpret_cast<const char*>(bytes), length);
    }

    void sendCommand(TCommand* command, const uint8_t* bytes, int length) override
    {
        if (command && command->hasReplyPatterns())
            port->addCommand(command); // queued before writing: no reply can come first
        if (length > 0)
            port->write(bytes, length);
        else if (length == 0 && command && command->length() > 0)
            port->write(command->bytes().constData(), command->length());
    }

    void commandFinished(int /*id*/) override { }
    void updateStatus() override { }
    void initialize(bool, bool) override { }
    QString captureDeviceType() const override { return QStringLiteral("Nereon"); }
    QString captureSerial() const override { return QStringLiteral("SN0001"); }
};

// Copies bytes both ways between the line (the pseudo-terminal's master) and
// a socket that the sender program uses as its stdin and stdout. The senders
// must not see a terminal: they would set its modes, which on a
// pseudo-terminal are the line's own (XON/XOFF would eat data bytes).
class LineRelay {
public:
    explicit LineRelay(int lineFd) : line_(lineFd)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_) == 0)
            thread_ = std::thread([this] { run(); });
    }
    ~LineRelay()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : sockets_)
            if (fd >= 0)
                close(fd);
    }
    LineRelay(const LineRelay&) = delete;
    LineRelay& operator=(const LineRelay&) = delete;

    int senderEnd() const { return sockets_[0]; }

private:
    static bool writeAll(int fd, const char* bytes, ssize_t count, const std::atomic<bool>& stop)
    {
        while (count > 0 && !stop) {
            const ssize_t n = write(fd, bytes, static_cast<size_t>(count));
            if (n > 0) {
                bytes += n;
                count -= n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd out{fd, POLLOUT, 0};
                poll(&out, 1, 20);
            }
        }
        return true;
    }
    void run()
    {
        char buffer[4096];
        while (!stop_) {
            pollfd fds[2] = {{sockets_[1], POLLIN, 0}, {line_, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0 && !writeAll(i == 0 ? line_ : sockets_[1], buffer, n, stop_))
                    return;
            }
        }
    }

    int line_;
    int sockets_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A sender program talking over a line relay.
class SenderProcess {
public:
    SenderProcess(const std::vector<std::string>& args, int lineFd)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, lineFd, 0);
        posix_spawn_file_actions_adddup2(&actions, lineFd, 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SenderProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    SenderProcess(const SenderProcess&) = delete;
    SenderProcess& operator=(const SenderProcess&) = delete;

    bool started() const { return pid_ > 0; }
    bool exited()
    {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ <= 0;
    }
    bool succeeded() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A whole transfer through the line may take a while.
constexpr std::chrono::milliseconds transferDeadline = 30s;

QByteArray testContent(int size, int seed)
{
    QByteArray data(size, 0);
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<char>(x & 0xFF); // every byte value, control bytes included
    }
    return data;
}

class Transfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ASSERT_TRUE(folder.isValid());
        setProgressWindow(&progress);
        ComPortTable::setDevicePath(comNumber, pty.slavePath());
        ports = std::make_unique<TPortArray>(8);
        port = ports->findPort(QStringLiteral("Com%1").arg(comNumber));
        ASSERT_NE(port, nullptr);
        port->setBaud(115200);
        device.attach(port);
        ASSERT_TRUE(port->open());
        device.receiver.setDirectory(folder.filePath("in"));
        QDir().mkpath(folder.filePath("in"));
    }
    void TearDown() override
    {
        if (port)
            port->setDevice(nullptr);
        ports.reset();
        ComPortTable::clearOverrides();
        setProgressWindow(nullptr);
    }

    QString writeSource(const QString& name, const QByteArray& content)
    {
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void start(int id) { device.receiver.executeCommand(device.receiver.command(id)); }
    // A YMODEM reception under way: the header of `name`, announcing `size`
    // bytes, sent and acknowledged.
    void startYModemFile(const QByteArray& name, const QByteArray& size)
    {
        start(TXYModem::xyYReceive);
        EXPECT_EQ(answer(1), QByteArray("C"));
        ASSERT_TRUE(pty.write(test::headerBlock(name + '\0' + size)));
        EXPECT_EQ(answer(2), QByteArray("\x06") + 'C');
    }
    // The receiver's answers, read while the main thread keeps serving the
    // reader thread's hand-overs.
    QByteArray answer(qsizetype n, std::chrono::milliseconds deadline = 5s)
    {
        QByteArray got;
        test::waitUntil(
            [&] {
                got += pty.readAvailable();
                return got.size() >= n;
            },
            deadline);
        return got;
    }

    test::Pty pty;
    QTemporaryDir folder;
    HeadlessProgress progress;
    test::ScriptedDialogs dialogs;
    test::DialogsGuard guard{dialogs};
    TransferDevice device;
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
};

// XMODEM pads the last block with SUB (0x1A); the file holds the data, then padding only.
void expectXModemFile(const QByteArray& received, const QByteArray& sent, int blockSize)
{
    ASSERT_GE(received.size(), sent.size());
    EXPECT_EQ(received.left(sent.size()), sent);
    const QByteArray padding = received.mid(sent.size());
    EXPECT_LT(padding.size(), blockSize);
    EXPECT_EQ(padding, QByteArray(padding.size(), '\x1A'));
    EXPECT_EQ(received.size() % 128, 0);
}

struct XModemCase {
    const char* what;
    std::vector<std::string> senderOptions;
    int startId;
    int blockSize;
};

class XModemWithSx : public Transfer, public ::testing::WithParamInterface<XModemCase> { };

TEST_P(XModemWithSx, FileArrivesWhole)
{
    const XModemCase& c = GetParam();
    const QByteArray content = testContent(20000, c.startId + c.blockSize);
    const QString source = writeSource("source.bin", content);
    const QString target = folder.filePath("in/x.bin");
    device.receiver.setFileName(target);

    std::vector<std::string> args{"sx", "-q"};
    args.insert(args.end(), c.senderOptions.begin(), c.senderOptions.end());
    args.push_back(source.toStdString());
    LineRelay relay(pty.masterFd());
    SenderProcess sx(args, relay.senderEnd());
    ASSERT_TRUE(sx.started());
    start(c.startId);

    ASSERT_TRUE(test::waitUntil([&] { return sx.exited() && !device.receiver.isActive(); }, transferDeadline))
        << c.what;
    EXPECT_TRUE(sx.succeeded()) << c.what << ": the sender saw the final ACK";
    expectXModemFile(read(target), content, c.blockSize);
    EXPECT_TRUE(dialogs.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Senders, XModemWithSx,
    ::testing::Values(XModemCase{"checksum", {}, TXYModem::xyXReceive, 128},
        XModemCase{"crc", {}, TXYModem::xyXReceiveC, 128},
        XModemCase{"1k crc", {"-k"}, TXYModem::xyXReceiveC, 1024}));

TEST_F(Transfer, YModemBatchWithSb)
{
    const QByteArray first = testContent(5000, 1), second = testContent(1024, 2), third = testContent(1, 3);
    const QString a = writeSource("alpha.dat", first);
    const QString b = writeSource("beta.dat", second);
    const QString c = writeSource("gamma.dat", third);
    device.receiver.setSetFileDate(false);

    LineRelay relay(pty.masterFd());
    SenderProcess sb({"sb", "-q", a.toStdString(), b.toStdString(), c.toStdString()}, relay.senderEnd());
    ASSERT_TRUE(sb.started());
    start(TXYModem::xyYReceive);

    ASSERT_TRUE(
        test::waitUntil([&] { return sb.exited() && !device.receiver.isActive(); }, transferDeadline));
    EXPECT_TRUE(sb.succeeded());
    EXPECT_EQ(read(folder.filePath("in/alpha.dat")), first);
    EXPECT_EQ(read(folder.filePath("in/beta.dat")), second);
    EXPECT_EQ(read(folder.filePath("in/gamma.dat")), third);
    EXPECT_EQ(progress.result(), IProgress::Finished);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Transfer, YModemOneKilobyteBlocksWithSb)
{
    const QByteArray content = testContent(70000, 9);
    const QString source = writeSource("big.bin", content);
    LineRelay relay(pty.masterFd());
    SenderProcess sb({"sb", "-q", "-k", source.toStdString()}, relay.senderEnd());
    ASSERT_TRUE(sb.started());
    start(TXYModem::xyYReceive);
    ASSERT_TRUE(
        test::waitUntil([&] { return sb.exited() && !device.receiver.isActive(); }, transferDeadline));
    EXPECT_TRUE(sb.succeeded());
    EXPECT_EQ(read(folder.filePath("in/big.bin")), content);
    EXPECT_EQ(progress.countLine(), "70000 of 70000 bytes received.");
}

// ---- a scripted sender

using test::crcBlock;

const QByteArray ACK("\x06", 1);
const QByteArray NAK("\x15", 1);

TEST_F(Transfer, ScriptedSenderWithBadBlocksRepeatsAndNoise)
{
    const QString target = folder.filePath("in/s.bin");
    device.receiver.setFileName(target);
    start(TXYModem::xyXReceiveC);
    EXPECT_EQ(answer(1), QByteArray("C"));

    const QByteArray one = testContent(128, 11), two = testContent(1024, 12);
    QByteArray damaged = crcBlock(1, one);
    damaged[40] = static_cast<char>(damaged[40] ^ 1);
    ASSERT_TRUE(pty.write(damaged));
    EXPECT_EQ(answer(1), NAK) << "damaged block";
    ASSERT_TRUE(pty.write(crcBlock(1, one)));
    EXPECT_EQ(answer(1), ACK);
    ASSERT_TRUE(pty.write(crcBlock(1, one)));
    EXPECT_EQ(answer(1), ACK) << "a repeat is acknowledged";
    ASSERT_TRUE(pty.write(crcBlock(3, one)));
    EXPECT_EQ(answer(1), NAK) << "a block out of sequence";
    ASSERT_TRUE(pty.write(QByteArray("\x04", 1)));
    EXPECT_EQ(answer(1), NAK) << "a stray EOT is asked for again";
    ASSERT_TRUE(pty.write(QByteArray("noise") + crcBlock(2, two)));
    EXPECT_EQ(answer(1), ACK) << "bytes before a block are not part of it";
    ASSERT_TRUE(pty.write(QByteArray("\x04", 1)));
    EXPECT_EQ(answer(1), NAK);
    ASSERT_TRUE(pty.write(QByteArray("\x04", 1)));
    EXPECT_EQ(answer(1), ACK) << "the repeated EOT ends the file";

    ASSERT_TRUE(test::waitUntil([&] { return !device.receiver.isActive(); }, transferDeadline));
    EXPECT_EQ(read(target), one + two);
    EXPECT_EQ(device.plainData, QByteArray("noise"));
}

TEST_F(Transfer, SilentSenderIsAskedAgainAfterTheTimeOut)
{
    device.receiver.setFileName(folder.filePath("in/q.bin"));
    const auto started = std::chrono::steady_clock::now();
    start(TXYModem::xyXReceiveC);
    EXPECT_EQ(answer(1), QByteArray("C"));
    // Nothing comes for 3 s of silence: the receiver answers the time-out with NAK.
    EXPECT_EQ(answer(1, 10s), NAK);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
    ASSERT_TRUE(pty.write(crcBlock(1, testContent(128, 1))));
    EXPECT_EQ(answer(1), ACK);
    EXPECT_EQ(device.receiver.retries(), 0);
}

TEST_F(Transfer, CancelInTheProgressWindowSendsCanCan)
{
    startYModemFile("file.bin", "4000");
    ASSERT_TRUE(pty.write(crcBlock(1, testContent(1024, 5))));
    EXPECT_EQ(answer(1), ACK);
    progress.cancel();
    ASSERT_TRUE(pty.write(crcBlock(2, testContent(1024, 6))));
    EXPECT_EQ(answer(2), QByteArray("\x18\x18"));
    ASSERT_TRUE(test::waitUntil([&] { return !device.receiver.isActive(); }, transferDeadline));
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(
        dialogs.messages().back().text, "Download of " + folder.filePath("in/file.bin") + " cancelled.");
    // Nothing of the part received stays, under the name or beside it.
    EXPECT_EQ(QDir(folder.filePath("in")).entryList(QDir::Files), QStringList());
}

// ---- a sender at the instrument's pace

// A YMODEM sender as the instrument's firmware is one: it writes at the
// line's pace, 9600 baud, and does one thing at a time: while it writes a
// block it reads nothing, so an answer that came meanwhile is read after it.
// It takes the first ACK it reads after a block for that block's answer (and
// a header's ACK must be followed by "C"); a header with no answer within its
// time-out goes again. Everything it reads is kept, in order.
class PacedSender {
public:
    enum class Phase { Header, Blocks, End, Done, Failed };

    PacedSender(int lineFd, QByteArray header, QByteArray content)
        : line_(lineFd), header_(std::move(header)), content_(std::move(content))
    { }
    ~PacedSender()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    PacedSender(const PacedSender&) = delete;
    PacedSender& operator=(const PacedSender&) = delete;

    void start()
    {
        thread_ = std::thread([this] { run(); });
    }

    // Its header time-out runs out now, or `after` from now.
    void repeatHeader(std::chrono::milliseconds after = 0ms)
    {
        repeatAt_ = (std::chrono::steady_clock::now() + after).time_since_epoch().count();
    }
    // Its next header stops after `bytes` until released, as if the rest
    // were still on the wire.
    void holdHeaderAfter(int bytes) { holdAfter_ = bytes; }
    void release() { holdAfter_ = 0; }
    // Its header time-out runs out just as the answer arrives: the repeat goes first.
    void repeatAsTheAnswerArrives() { repeatOnAnswer_ = true; }
    // The first answer to its header is lost on the line; it repeats the
    // header after `timeout` without one.
    void loseTheFirstAnswer(std::chrono::milliseconds timeout)
    {
        bytesToLose_ = 2;
        headerTimeoutMs_ = timeout.count();
    }

    int repeats() const { return repeats_; }
    Phase phase() const { return phase_; }
    QByteArray heard() const
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    static constexpr auto byteTime = std::chrono::microseconds(1'000'000 * 10 / 9600);
    static constexpr int notSet = 0;

    void write(const QByteArray& bytes, int holdAfter = 0)
    {
        // Four bytes at a time, each piece when the line has carried the last.
        auto next = std::chrono::steady_clock::now();
        for (qsizetype done = 0; done < bytes.size() && !stop_;) {
            if (holdAfter > 0 && done >= holdAfter) {
                while (holdAfter_ > 0 && !stop_)
                    std::this_thread::sleep_for(1ms);
                holdAfter = 0;
                next = std::chrono::steady_clock::now();
            }
            const qsizetype piece = holdAfter > 0 ? std::min<qsizetype>(4, holdAfter - done) : 4;
            const ssize_t n = ::write(line_, bytes.constData() + done,
                static_cast<size_t>(std::min<qsizetype>(piece, bytes.size() - done)));
            if (n > 0) {
                done += n;
                next += n * byteTime;
                std::this_thread::sleep_until(next);
            } else {
                pollfd out{line_, POLLOUT, 0};
                ::poll(&out, 1, 5);
            }
        }
    }
    void writeHeader() { write(header_, holdAfter_); }
    bool readable(std::chrono::milliseconds wait)
    {
        pollfd in{line_, POLLIN, 0};
        return ::poll(&in, 1, static_cast<int>(wait.count())) > 0 && (in.revents & POLLIN);
    }
    // The next byte, or -1 when none comes in time. Kept in what it heard.
    int read(std::chrono::milliseconds wait = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            if (!readable(10ms))
                continue;
            char byte = 0;
            if (::read(line_, &byte, 1) != 1)
                continue;
            std::lock_guard lock(mutex_);
            heard_.append(byte);
            return static_cast<uint8_t>(byte);
        }
        return -1;
    }
    bool fail()
    {
        phase_ = Phase::Failed;
        return false;
    }

    bool waitForStart()
    {
        const int c = read();
        return c == 'C' || fail();
    }
    bool sendHeader()
    {
        {
            std::lock_guard lock(mutex_);
            heard_.clear(); // what it heard before: the start
        }
        writeHeader();
        auto sentAt = std::chrono::steady_clock::now();
        const auto end = sentAt + 20s;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            const auto now = std::chrono::steady_clock::now();
            const int64_t repeatAt = repeatAt_.exchange(notSet);
            const int64_t timeoutMs = headerTimeoutMs_;
            const bool timedOut = timeoutMs > 0 && now - sentAt >= std::chrono::milliseconds(timeoutMs);
            if ((repeatAt != notSet && now.time_since_epoch().count() >= repeatAt) || timedOut) {
                writeHeader();
                ++repeats_;
                sentAt = std::chrono::steady_clock::now();
                continue;
            }
            if (repeatAt != notSet)
                repeatAt_ = repeatAt; // not yet
            if (!readable(1ms))
                continue;
            if (repeatOnAnswer_.exchange(false)) {
                writeHeader();
                ++repeats_;
                sentAt = std::chrono::steady_clock::now();
            }
            if (bytesToLose_ > 0) {
                char lost = 0;
                if (::read(line_, &lost, 1) == 1)
                    --bytesToLose_;
                continue;
            }
            const int answer = read();
            if (answer == ACK[0])
                return read() == 'C' || fail();
            if (answer != NAK[0])
                return fail();
            writeHeader(); // asked for again
            sentAt = std::chrono::steady_clock::now();
        }
        return fail();
    }
    bool sendBlocks()
    {
        phase_ = Phase::Blocks;
        const int blocks = static_cast<int>((content_.size() + 127) / 128);
        for (int block = 1; block <= blocks; ++block) {
            const QByteArray data = content_.mid((block - 1) * 128, 128).leftJustified(128, '\x1A');
            int answer = -1;
            for (int attempt = 0; attempt < 10 && answer != ACK[0]; ++attempt) {
                write(crcBlock(static_cast<uint8_t>(block), data));
                answer = read();
            }
            if (answer != ACK[0])
                return fail();
        }
        return true;
    }
    bool end()
    {
        phase_ = Phase::End;
        write(QByteArray("\x04", 1));
        int answer = read();
        if (answer == NAK[0]) {
            write(QByteArray("\x04", 1));
            answer = read();
        }
        if (answer != ACK[0] || read() != 'C')
            return fail();
        write(test::headerBlock(QByteArray()));
        return read() == ACK[0] || fail();
    }
    void run()
    {
        if (waitForStart() && sendHeader() && sendBlocks() && end())
            phase_ = Phase::Done;
    }

    int line_;
    QByteArray header_;
    QByteArray content_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> repeatAt_{notSet};
    std::atomic<bool> repeatOnAnswer_{false};
    std::atomic<int> bytesToLose_{0};
    std::atomic<int64_t> headerTimeoutMs_{0};
    std::atomic<int> repeats_{0};
    std::atomic<int> holdAfter_{0};
    std::atomic<Phase> phase_{Phase::Header};
    mutable std::mutex mutex_;
    QByteArray heard_;
    std::thread thread_;
};

// When the sender's repeat of its header comes, against the question about
// the file already there and the answer that follows it.
enum class RepeatAt {
    BeforeTheAnswer,    // whole on the line while the question is open
    AcrossTheAnswer,    // begun while the question is open, its rest after it closed
    AsTheQuestionEnds,  // begun just after the question closed
    CrossingTheAnswer,  // begun as the answer reaches the sender
    AnswerLostRepeated, // the answer lost; the sender repeats until one comes
    AnswerLostWaiting,  // the answer lost; the sender waits longer than the receiver
};

struct RepeatCase {
    const char* what;
    RepeatAt at;
    int repeats;         // the sender's, on its own time-out
    const char* answers; // what the sender hears, in hexadecimal
};

// The header's answer (ACK "C"), one ACK for each of the three blocks, NAK
// for the first EOT, ACK "C" for the second, ACK for the empty header.
constexpr const char* wholeTransfer = "06 43 06 06 06 15 06 43 06";

std::string repeatName(const ::testing::TestParamInfo<RepeatCase>& info)
{
    static const char* const names[] = {"BeforeTheAnswer", "AcrossTheAnswer", "AsTheQuestionEnds",
        "CrossingTheAnswer", "AnswerLostRepeated", "AnswerLostWaiting"};
    return names[static_cast<int>(info.param.at)];
}

class HeaderRepeat : public Transfer, public ::testing::WithParamInterface<RepeatCase> { };

// A YMODEM sender repeats its header when no answer comes within its
// time-out, as it does while the user is asked about the file already there.
// Whenever the repeat comes, the sender hears one answer to its header and
// one to each block, in order, and the file arrives whole. A repeat whose
// answer was lost is answered.
TEST_P(HeaderRepeat, TheSenderHearsOneAnswerToEachBlockAndTheFileArrivesWhole)
{
    const RepeatCase& c = GetParam();
    ASSERT_TRUE(port->reopenAt(9600));
    const QString target = writeSource("in/asked.bin", "earlier");
    const QByteArray content = testContent(300, 8);
    PacedSender sender(pty.masterFd(),
        test::headerBlock(QByteArray("asked.bin\0"
                                     "300",
            13)),
        content);
    std::atomic<int> waitingAtTheClose{-1};
    dialogs.answer(ButtonYes);
    dialogs.whileShown = [&](const test::ShownMessage&) {
        switch (c.at) {
        case RepeatAt::BeforeTheAnswer:
            sender.repeatHeader();
            test::waitUntil([&] { return sender.repeats() == 1 && pty.waitingAtSlave() >= 133; }, 5s);
            break;
        case RepeatAt::AcrossTheAnswer:
            sender.holdHeaderAfter(40);
            sender.repeatHeader();
            test::waitUntil([&] { return pty.waitingAtSlave() >= 40; }, 5s);
            break;
        case RepeatAt::AsTheQuestionEnds:
            sender.repeatHeader(5ms);
            break;
        case RepeatAt::CrossingTheAnswer:
            sender.repeatAsTheAnswerArrives();
            break;
        case RepeatAt::AnswerLostRepeated:
            sender.loseTheFirstAnswer(1s);
            break;
        case RepeatAt::AnswerLostWaiting:
            sender.loseTheFirstAnswer(5s);
            break;
        }
        waitingAtTheClose = pty.waitingAtSlave();
        sender.release(); // the rest of a repeat held comes as the question closes
    };
    sender.start();
    start(TXYModem::xyYReceive);
    const bool ended = test::waitUntil(
        [&] {
            return (sender.phase() == PacedSender::Phase::Done
                       || sender.phase() == PacedSender::Phase::Failed)
                && !device.receiver.isActive();
        },
        transferDeadline);
    dialogs.whileShown = nullptr;
    test::waitUntil([] { return false; }, 300ms); // an answer too many would come meanwhile
    const QByteArray late = pty.readAvailable();

    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(sender.phase(), PacedSender::Phase::Done) << c.what;
    EXPECT_EQ(sender.repeats(), c.repeats) << c.what;
    if (c.at == RepeatAt::BeforeTheAnswer) {
        EXPECT_GE(waitingAtTheClose, 133) << "the whole repeat waited as the question closed";
    }
    if (c.at == RepeatAt::AcrossTheAnswer) {
        EXPECT_GT(waitingAtTheClose, 0) << "part of the repeat waited as the question closed";
        EXPECT_LT(waitingAtTheClose, 133) << "and part of it was still to come";
    }
    EXPECT_EQ(sender.heard().toHex(' '), QByteArray(c.answers)) << c.what;
    EXPECT_EQ(late.toHex(' '), QByteArray()) << c.what << ": nothing after the end";
    EXPECT_EQ(read(target), content) << c.what;
    EXPECT_EQ(progress.result(), IProgress::Finished) << c.what;
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.what << ": no failure after the question";
    EXPECT_EQ(dialogs.messages()[0].text, "The file " + target + " already exists.\rOverwrite the File?");
}

INSTANTIATE_TEST_SUITE_P(Timings, HeaderRepeat,
    ::testing::Values(RepeatCase{"before the answer", RepeatAt::BeforeTheAnswer, 1, wholeTransfer},
        RepeatCase{"across the answer", RepeatAt::AcrossTheAnswer, 1, wholeTransfer},
        RepeatCase{"as the question ends", RepeatAt::AsTheQuestionEnds, 1, wholeTransfer},
        RepeatCase{"crossing the answer", RepeatAt::CrossingTheAnswer, 1, wholeTransfer},
        // The first repeat may have crossed the lost answer; the second proves it lost.
        RepeatCase{"answer lost, repeated", RepeatAt::AnswerLostRepeated, 2, wholeTransfer},
        // The receiver's time-out comes first: its NAK asks for the header again.
        RepeatCase{"answer lost, waiting", RepeatAt::AnswerLostWaiting, 0, "15 06 43 06 06 06 15 06 43 06"}),
    repeatName);

// A download onto a full disk: the first block that does not fit ends it with
// one message and CAN CAN; the part goes, the copy the user had stays byte
// for byte, and no descriptor is left open. The sender is stopped and the
// part gone before the message shows, and the message names the file.
TEST_F(Transfer, FullDiskEndsTheYModemDownloadWithOneMessage)
{
    const QByteArray earlier = testContent(3000, 7);
    const QString target = writeSource("in/full.bin", earlier);
    device.receiver.setOverwrite(true);
    device.receiver.setSetFileDate(false);
    const int descriptors = test::openDescriptorCount();
    startYModemFile("full.bin", "40960");
    QByteArray last;
    QByteArray sentBeforeTheBox;
    QStringList filesWhileShown;
    bool stillActiveWhileShown = true;
    dialogs.whileShown = [&](const test::ShownMessage&) {
        sentBeforeTheBox = last + pty.readAvailable();
        filesWhileShown = QDir(folder.filePath("in")).entryList(QDir::Files | QDir::Hidden);
        stillActiveWhileShown = device.receiver.isActive();
    };
    int acknowledged = 0;
    {
        test::FileSizeLimit disk(5000); // four blocks of 1024 bytes fit, the fifth only in part
        ASSERT_TRUE(disk.isActive());
        for (int block = 1; block <= 40; ++block) {
            ASSERT_TRUE(pty.write(crcBlock(static_cast<uint8_t>(block), testContent(1024, block))));
            last.clear();
            test::waitUntil(
                [&] {
                    last += pty.readAvailable();
                    return !last.isEmpty() || !dialogs.messages().empty();
                },
                5s);
            if (last != ACK)
                break;
            ++acknowledged;
        }
    }
    dialogs.whileShown = nullptr;
    EXPECT_EQ(acknowledged, 4);
    EXPECT_EQ(sentBeforeTheBox, QByteArray("\x18\x18")) << "the sender is stopped before the message";
    EXPECT_EQ(filesWhileShown, QStringList({"full.bin"})) << "the part is gone before the message";
    EXPECT_FALSE(stillActiveWhileShown) << "a block repeated meanwhile would still be answered";
    EXPECT_TRUE(pty.readAvailable().isEmpty()) << "nothing more is sent";
    EXPECT_FALSE(device.receiver.isActive());
    EXPECT_EQ(progress.result(), IProgress::Cancelled);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, "System Error: Could Not Write to File");
    EXPECT_TRUE(dialogs.messages()[0].text.contains(
        "The download of " + folder.filePath("in/full.bin") + " has ended"))
        << qPrintable(dialogs.messages()[0].text);
    EXPECT_EQ(read(target), earlier);
    EXPECT_EQ(QDir(folder.filePath("in")).entryList(QDir::Files | QDir::Hidden), QStringList({"full.bin"}));
    EXPECT_EQ(test::openDescriptorCount(), descriptors);
}

TEST_F(Transfer, LineHungUpDuringYModemShowsNoSystemErrorAndClosesThePort)
{
    startYModemFile("cut.bin", "4000");
    pty.closeMaster();
    // Every time-out until the transfer gives up is answered by a write that fails.
    for (int i = 0; i <= TXYModem::maxRetries; ++i)
        device.receiver.handleData(nullptr, 0, -TXYModem::xyYAck);
    EXPECT_FALSE(device.receiver.isActive());
    // The line is gone: the port closes, with no box per failed write or read.
    ASSERT_TRUE(test::waitUntil([&] { return !device.port->isOpen(); }, 5s));
    for (const auto& m : dialogs.messages())
        EXPECT_FALSE(m.caption.startsWith("System Error")) << qPrintable(m.caption);
    bool failed = false;
    for (const auto& m : dialogs.messages())
        failed = failed
            || m.text
                == "Download of " + folder.filePath("in/cut.bin")
                    + " failed: the instrument stopped sending.";
    EXPECT_TRUE(failed) << "a line that went is no cancel of the user's";
}

} // namespace
} // namespace lumora
