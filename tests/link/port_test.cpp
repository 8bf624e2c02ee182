// Ports without the byte road: the port array's scan and free-port walk, the
// queue's admission rules, and raw capture files.
#include "PortTestSupport.h"

#include "link/PortClasses.h"
#include "platform/ComPortTable.h"
#include "support/Pty.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using namespace lumora::test;

namespace {

QStringList portNames(const TPortArray& ports)
{
    QStringList names;
    for (int i = 0; i < ports.count(); ++i)
        names << ports.port(i)->name();
    return names;
}

// Points every Com1..Com15 at nothing, so the machine's own ports stay out.
class PortArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int n = 1; n <= 15; ++n)
            ComPortTable::setDevicePath(n, QStringLiteral("/dev/lumora-test-none-%1").arg(n));
    }
    void TearDown() override { ComPortTable::clearOverrides(); }

    Pty line1;
    Pty line3;
    Pty line20;
    ScriptedDialogs boxes;
    DialogsGuard guard{boxes};
};

} // namespace

TEST_F(PortArrayTest, ScanListsComOneToFifteen)
{
    ComPortTable::setDevicePath(1, line1.slavePath());
    ComPortTable::setDevicePath(3, line3.slavePath());
    ComPortTable::setDevicePath(20, line20.slavePath());
    TPortArray ports(8);
    EXPECT_EQ(portNames(ports), (QStringList{"Com1", "Com3"}));
    EXPECT_EQ(ports.findPort("Com3")->number(), 3);
    EXPECT_TRUE(ports.findPort("Com3")->isComPort());
    EXPECT_EQ(ports.findPort("com3"), nullptr) << "names compare exactly";

    // Com1 vanishes; Com3 keeps its place. A vanished port in use stays.
    RecordingDevice device;
    device.attach(ports.findPort("Com3"));
    ComPortTable::setDevicePath(1, QStringLiteral("/dev/lumora-test-gone"));
    ComPortTable::setDevicePath(3, QStringLiteral("/dev/lumora-test-gone"));
    ports.scanComPorts();
    EXPECT_EQ(portNames(ports), (QStringList{"Com3"}));
    device.detach();
    ports.scanComPorts();
    EXPECT_TRUE(portNames(ports).isEmpty());
}

TEST_F(PortArrayTest, FreePortWalkListsOwnPortAndSkipsOthers)
{
    for (int n : {1, 2, 3, 4})
        ComPortTable::setDevicePath(n, line1.slavePath());
    TPortArray ports(8);
    RecordingDevice mine;
    RecordingDevice other;
    mine.attach(ports.findPort("Com2"));
    other.attach(ports.findPort("Com3"));

    QStringList walked;
    for (TPort* p = ports.getFirstFreePort(ports.findPort("Com2")); p;
         p = ports.getNextFreePort(ports.findPort("Com2")))
        walked << p->name();
    EXPECT_EQ(walked, (QStringList{"Com1", "Com2", "Com4"}));
    mine.detach();
    other.detach();
}

TEST_F(PortArrayTest, FilePortsComeAndGo)
{
    QTemporaryDir dir;
    TPortArray ports(8);
    EXPECT_EQ(ports.addFilePort(dir.filePath("missing.raw")), nullptr);
    const QString path = dir.filePath("data.raw");
    QFile(path).open(QIODevice::WriteOnly);
    TPort* port = ports.addFilePort(path);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->isFilePort());
    EXPECT_EQ(port->name(), path);
    EXPECT_EQ(ports.findPort(path), port);
    port->write("x", 1); // ignored: a replay is read only

    // Closing a file port that has no device deletes it.
    port->close();
    EXPECT_EQ(ports.findPort(path), nullptr);
    EXPECT_EQ(ports.count(), 0);
}

TEST_F(PortArrayTest, OtherKindsNeverOpen)
{
    TPortArray ports(8);
    TPort network(&ports, QStringLiteral("Net1"), QStringLiteral("Network"), 1);
    TPort unknown(&ports, QStringLiteral("X"), QStringLiteral("com"), 1);
    EXPECT_EQ(network.kind(), NetworkPort);
    EXPECT_EQ(unknown.kind(), NoPortType);
    EXPECT_FALSE(network.open());
    EXPECT_FALSE(unknown.open());
}

TEST_F(PortArrayTest, QueueAdmitsCommandsWithPatternsOrWithoutName)
{
    ComPortTable::setDevicePath(1, line1.slavePath());
    TCommand plain(QStringLiteral("Plain"), QByteArray("P"), 1, 1, 1000);
    TCommand listener(QString(), QByteArray(), 2, 0, 0);
    TCommand replied(QStringLiteral("Replied"), QByteArray("R"), 3, 1, 1000);
    replied.addMatch(QByteArray("OK"), 30, true);
    {
        TPortArray ports(8);
        TPort* port = ports.findPort("Com1");
        RecordingDevice device;
        device.attach(port);
        port->addCommand(&plain);
        port->addCommand(&listener);
        port->addCommand(&replied);
        port->addCommand(&replied);
        EXPECT_FALSE(port->isQueued(&plain));
        EXPECT_TRUE(port->isQueued(&listener));
        EXPECT_TRUE(port->isQueued(&replied));
        EXPECT_EQ(port->queueDescription(), "() (Replied) ");
        port->clearQueue();
        EXPECT_FALSE(port->hasQueue());
        device.detach();
    }
}

TEST_F(PortArrayTest, SettingsKeepEightCharacters)
{
    TPortArray ports(8);
    TPort port(&ports, QStringLiteral("Com7"), QStringLiteral("Com"), 7);
    EXPECT_EQ(port.baud(), 9600);
    EXPECT_EQ(port.settings(), "N,8,1");
    port.setSettings(QStringLiteral("E,7,2,x,extra"));
    EXPECT_EQ(port.settings(), "E,7,2,x,");
}

// ---- raw capture on a live line

class RawCapture : public PortArrayTest {
protected:
    void SetUp() override
    {
        PortArrayTest::SetUp();
        ComPortTable::setDevicePath(5, line1.slavePath());
        ports = std::make_unique<TPortArray>(8);
        port = ports->findPort("Com5");
        device.attach(port);
        ASSERT_TRUE(port->open());
    }
    void TearDown() override
    {
        device.detach();
        ports.reset();
        PortArrayTest::TearDown();
    }

    // Sends bytes down the line and waits until they were handed over.
    void pass(const QByteArray& bytes)
    {
        const qsizetype before = device.allBytes().size();
        ASSERT_TRUE(line1.write(bytes));
        ASSERT_TRUE(waitUntil([&] { return device.allBytes().size() == before + bytes.size(); }));
    }

    static QByteArray allByteValues()
    {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
        return bytes;
    }

    RecordingDevice device;
    std::unique_ptr<TPortArray> ports;
    TPort* port = nullptr;
};

TEST_F(RawCapture, NewFileHasTheHeaderThenEveryByteUnchanged)
{
    port->startRawCapture(QStringLiteral("SN0042"));
    const QString expected = getDataDir() + QStringLiteral("Temp/SN0042.raw");
    EXPECT_EQ(port->captureName(), expected);
    EXPECT_FALSE(port->rawCaptureNeedsSaving()) << "nothing captured yet";
    pass(allByteValues());
    EXPECT_FALSE(port->rawCaptureNeedsSaving()) << "a Temp capture goes with the data sets' save";
    port->stopRawCapture();
    EXPECT_FALSE(port->rawCaptureNeedsSaving());

    const QByteArray content = readFile(expected);
    const QList<QByteArray> lines = content.left(content.indexOf("[Raw]\r") + 6).split('\r');
    ASSERT_EQ(lines.size(), 7); // six lines, each ended by CR alone
    EXPECT_EQ(lines[0], "[Header]");
    EXPECT_EQ(lines[1], "Lumora Version=" + versionString().toLatin1());
    EXPECT_TRUE(lines[2].startsWith("File Creation Date=20")) << lines[2].constData();
    EXPECT_EQ(lines[3], "Device Type=Nereon");
    EXPECT_EQ(lines[4], "Serial=SN0042");
    EXPECT_EQ(lines[5], "[Raw]");
    EXPECT_FALSE(content.contains('\n' + QByteArray("[Raw]")));
    EXPECT_EQ(content.mid(content.indexOf("[Raw]\r") + 6), allByteValues());

    // Started again after the stop, with the same name: it goes on appending,
    // without a second header.
    port->startRawCapture(QStringLiteral("SN0042"));
    EXPECT_TRUE(port->isCapturing());
    pass("more");
    port->stopRawCapture();
    EXPECT_EQ(readFile(expected), content + "more");
    EXPECT_EQ(readFile(expected).count("[Header]"), 1);
    QFile::remove(expected);
}

TEST_F(RawCapture, NamesGetTheRawExtension)
{
    QTemporaryDir dir;
    port->startRawCapture(dir.filePath("run.dat"));
    EXPECT_EQ(port->captureName(), dir.filePath("run.raw"));
    port->startRawCapture(dir.filePath("plain"));
    EXPECT_EQ(port->captureName(), dir.filePath("plain.raw"));
    port->stopRawCapture();
    EXPECT_EQ(port->captureName(), dir.filePath("plain.raw")) << "the name outlives the capture";
}

TEST_F(RawCapture, SaveAsMovesATempCaptureAndCaptureGoesOnThere)
{
    QTemporaryDir dir;
    port->startRawCapture(QStringLiteral("SN0043"));
    const QString temp = port->captureName();
    pass("before");
    const QString target = dir.filePath("kept.dat");
    ASSERT_TRUE(port->saveRawCaptureAs(target));
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(port->captureName(), dir.filePath("kept.raw"));
    EXPECT_TRUE(port->isCapturing());
    EXPECT_FALSE(port->rawCaptureNeedsSaving());
    pass("after");
    port->stopRawCapture();
    const QByteArray saved = readFile(dir.filePath("kept.raw"));
    EXPECT_TRUE(saved.startsWith("[Header]\r"));
    EXPECT_TRUE(saved.endsWith("[Raw]\rbeforeafter"));

    // Saving onto itself changes nothing.
    port->startRawCapture(dir.filePath("kept.raw"));
    EXPECT_TRUE(port->saveRawCaptureAs(dir.filePath("kept.raw")));
    EXPECT_EQ(readFile(dir.filePath("kept.raw")), saved);
    port->stopRawCapture();
}

TEST_F(RawCapture, SaveAsCopiesACaptureOutsideTemp)
{
    QTemporaryDir dir;
    port->startRawCapture(dir.filePath("first.raw"));
    pass("abc");
    ASSERT_TRUE(port->saveRawCaptureAs(dir.filePath("second.raw")));
    EXPECT_TRUE(QFile::exists(dir.filePath("first.raw")));
    pass("def");
    port->stopRawCapture();
    EXPECT_TRUE(readFile(dir.filePath("first.raw")).endsWith("[Raw]\rabc"));
    EXPECT_TRUE(readFile(dir.filePath("second.raw")).endsWith("[Raw]\rabcdef"));
}

// A capture saved under a link goes to the file the link names and on there,
// and the link stays; a read-only file is kept and the capture stays where it
// was (decided from the file's rights, so as root too).
TEST_F(RawCapture, SaveAsALinkKeepsTheLinkAndARefusedSaveKeepsTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("real")));
    ASSERT_TRUE(QFile::link("real/kept.raw", dir.filePath("kept.raw")));
    const QString readOnly = dir.filePath("protected.raw");
    ASSERT_TRUE(writeFile(readOnly, "old"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));

    port->startRawCapture(QStringLiteral("SN0044"));
    const QString temp = port->captureName();
    pass("abc");
    const std::size_t before = boxes.messages().size();
    EXPECT_FALSE(port->saveRawCaptureAs(readOnly));
    ASSERT_EQ(boxes.messages().size() - before, 1u);
    EXPECT_EQ(boxes.messages().back().text, "File Error writing " + readOnly + "\nThe file is read-only.");
    EXPECT_EQ(readFile(readOnly), "old");
    EXPECT_EQ(port->captureName(), temp);
    EXPECT_TRUE(port->isCapturing());

    ASSERT_TRUE(port->saveRawCaptureAs(dir.filePath("kept.raw")));
    EXPECT_FALSE(QFile::exists(temp));
    pass("def");
    port->stopRawCapture();
    EXPECT_TRUE(QFileInfo(dir.filePath("kept.raw")).isSymLink());
    EXPECT_TRUE(readFile(dir.filePath("real/kept.raw")).endsWith("[Raw]\rabcdef"));
}

TEST_F(RawCapture, FailedSaveKeepsCapturingToTheOldFile)
{
    QTemporaryDir dir;
    port->startRawCapture(dir.filePath("live.raw"));
    pass("abc");
    EXPECT_FALSE(port->saveRawCaptureAs(dir.filePath("no/such/folder/x.raw")));
    ASSERT_FALSE(boxes.messages().empty());
    EXPECT_TRUE(boxes.messages().back().text.startsWith("File Error writing "));
    EXPECT_EQ(port->captureName(), dir.filePath("live.raw"));
    EXPECT_TRUE(port->isCapturing());
    pass("def");
    port->stopRawCapture();
    EXPECT_TRUE(readFile(dir.filePath("live.raw")).endsWith("[Raw]\rabcdef"));
}

// A FIFO or a folder named as the capture is refused with one
// message naming it, never opened or replaced: a capture writing into a pipe
// nobody reads would stop the reader thread, and with it the port. A save
// onto one leaves the capture going where it was; a capture started onto one
// does not run.
TEST_F(RawCapture, ANameThatHoldsNoFileIsNeverTheCapture)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.raw");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Held open for reading, so an opening for writing would not wait, and
    // what it wrote would show.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.raw")));
    const struct {
        const char* what;
        QString name;
        const char* reason;
    } cases[] = {
        {"a FIFO", fifo, "Error: Not a regular file"},
        {"a folder", dir.filePath("folder.raw"), "Error# 21: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        port->startRawCapture(dir.filePath("live.raw"));
        pass("abc");
        std::size_t before = boxes.messages().size();
        EXPECT_FALSE(port->saveRawCaptureAs(c.name));
        ASSERT_EQ(boxes.messages().size() - before, 1u);
        EXPECT_TRUE(boxes.messages().back().text.startsWith(c.reason));
        EXPECT_TRUE(boxes.messages().back().text.endsWith("\n" + c.name));
        EXPECT_EQ(port->captureName(), dir.filePath("live.raw"));
        EXPECT_TRUE(port->isCapturing());
        pass("def");
        port->stopRawCapture();
        EXPECT_TRUE(readFile(dir.filePath("live.raw")).endsWith("[Raw]\rabcdef"));
        QFile::remove(dir.filePath("live.raw"));

        before = boxes.messages().size();
        port->startRawCapture(c.name);
        EXPECT_EQ(boxes.messages().size() - before, 1u);
        EXPECT_FALSE(port->isCapturing());
        pass("ghi");
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
    ::close(reader);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(PortArrayTest, LogsPendingCommandsWhenDebugging)
{
    ComPortTable::setDevicePath(1, line1.slavePath());
    TCommand listener(QString(), QByteArray(), 2, 0, 0);
    TCommand replied(QStringLiteral("Replied"), QByteArray("R"), 3, 1, 1000);
    replied.addMatch(QByteArray("OK"), 30, true);
    QStringList lines;
    setDebugSink([&](const QString& line) { lines << line; });
    debugEnabled = true;
    {
        TPortArray ports(8);
        TPort* port = ports.findPort("Com1");
        RecordingDevice device;
        device.attach(port);
        port->addCommand(&listener);
        port->addCommand(&replied);
        ports.logPendingCommands();
        device.detach();
    }
    debugEnabled = false;
    setDebugSink({});
    EXPECT_TRUE(lines.contains("In TPort::addCommand, added Replied"));
    EXPECT_TRUE(lines.contains("Com1 --> () (Replied) "));
}

TEST_F(RawCapture, SaveAsWithTheSourceGoneReplacesTheTarget)
{
    QTemporaryDir dir;
    port->startRawCapture(dir.filePath("live.raw"));
    pass("lost");
    ASSERT_TRUE(QFile::remove(dir.filePath("live.raw")));
    const QString target = dir.filePath("kept.raw");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("OLD CONTENT\r");
    }
    ASSERT_TRUE(port->saveRawCaptureAs(target));
    pass("new");
    port->stopRawCapture();
    const QByteArray saved = readFile(target);
    EXPECT_TRUE(saved.startsWith("[Header]\r")) << saved.constData();
    EXPECT_TRUE(saved.endsWith("[Raw]\rnew")) << saved.constData();
    EXPECT_FALSE(saved.contains("OLD CONTENT"));
}

TEST_F(RawCapture, WritesToAHungUpLineShowNoBoxAndThePortCloses)
{
    line1.closeMaster();
    for (int i = 0; i < 12; ++i)
        port->write("\x15", 1);
    // The line is gone, not failing: the port closes instead of a box per write.
    ASSERT_TRUE(waitUntil([&] { return !port->isOpen(); }));
    delay(200);
    EXPECT_TRUE(boxes.messages().empty());
}

// A Disconnect's hold: every write is refused and told to the device, the
// holder's own bytes go out through the hold, and once it is released the
// port writes again. Nothing refused reaches the line.
TEST_F(RawCapture, AHeldPortWritesOnlyTheHoldersOwnBytes)
{
    {
        const TPort::Hold hold(*port);
        EXPECT_TRUE(port->isHeld());
        EXPECT_FALSE(port->write("typed", 5));
        EXPECT_TRUE(port->refuseWriteWhileHeld()) << "what a command asks before it is queued";
        EXPECT_EQ(device.writesRefused, 2);
        EXPECT_TRUE(hold.write("Sleep\r", 6));
        EXPECT_FALSE(port->open()) << "nor does a held port open";
    }
    EXPECT_FALSE(port->isHeld());
    EXPECT_FALSE(port->isShuttingDown());
    EXPECT_FALSE(port->refuseWriteWhileHeld());
    EXPECT_TRUE(port->write("after", 5));
    EXPECT_EQ(device.writesRefused, 2);
    EXPECT_EQ(line1.readUntil("after"), "Sleep\rafter");
    EXPECT_TRUE(boxes.messages().empty());
}

// A Disconnect lets go of the port's hand-overs before it closes the port:
// whatever opens it again (a Connect, "Connect Anyway?", a baud change) hands
// the line's bytes to the port's device once more.
TEST_F(RawCapture, APortOpenedAgainHandsItsBytesToItsDevice)
{
    const struct {
        const char* name;
        std::function<bool()> open;
    } openings[] = {
        {"open", [&] { return port->open(); }},
        {"reopenAt", [&] { return port->reopenAt(19200); }},
    };
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.name);
        port->setDataHandler(nullptr);
        port->close();
        ASSERT_TRUE(opening.open());
        EXPECT_EQ(port->dataHandler(), &device);
        pass("after");
    }
}

// A port whose device lets it go (deleted, or taken to another port) ends
// its capture there: every byte written to the file and the file closed,
// left where it is under its name. A capture started again under that name
// goes on at its end.
TEST_F(RawCapture, APortThatLosesItsDeviceEndsItsCaptureWhereItIs)
{
    TempFolder kept;
    port->startRawCapture(kept.filePath(QStringLiteral("cruise.raw")));
    pass("captured");
    ASSERT_TRUE(isHeldOpen(port->captureName()));
    const QString capture = port->captureName();

    device.detach();
    EXPECT_FALSE(port->isCapturing());
    EXPECT_FALSE(isHeldOpen(port->captureName()));
    EXPECT_EQ(port->captureName(), capture);
    EXPECT_TRUE(readFile(capture).endsWith("[Raw]\rcaptured"));

    device.attach(port);
    ASSERT_TRUE(port->open());
    port->startRawCapture(capture);
    pass("more");
    port->stopRawCapture();
    EXPECT_TRUE(readFile(capture).endsWith("[Raw]\rcapturedmore"));
}

// ---- a crash during a capture

// Run as a separate process by the test below: captures a live line until it
// is killed, noting after each hand-over how many bytes the device took.
TEST(RawCaptureChild, CapturesUntilKilled)
{
    const char* line = std::getenv("LUMORA_CAPTURE_LINE");
    if (!line)
        GTEST_SKIP() << "runs only as the crash test's child";
    const QString capture = QString::fromLocal8Bit(std::getenv("LUMORA_CAPTURE_FILE"));
    const QString taken = QString::fromLocal8Bit(std::getenv("LUMORA_CAPTURE_TAKEN"));
    ComPortTable::setDevicePath(5, QString::fromLocal8Bit(line));
    TPortArray ports(8);
    TPort* port = ports.findPort("Com5");
    ASSERT_NE(port, nullptr);
    RecordingDevice device;
    device.attach(port);
    ASSERT_TRUE(port->open());
    port->startRawCapture(capture);
    qsizetype total = 0;
    device.onData = [&](const HandOver& h) {
        total += h.bytes.size();
        // Replaced whole, so a kill never leaves it half written.
        QSaveFile note(taken);
        if (note.open(QIODevice::WriteOnly)) {
            note.write(QByteArray::number(total));
            note.commit();
        }
    };
    waitUntil([] { return false; }, std::chrono::minutes(1));
}

// A kill -9 during a capture keeps every byte the device had been handed:
// the capture is written out before each hand-over, not when its buffer fills.
TEST(RawCaptureCrash, AfterAKillTheCaptureHoldsEveryByteHandedOver)
{
    Pty line;
    QTemporaryDir dir;
    ASSERT_TRUE(line.isOpen());
    const QString capture = dir.filePath("run.raw");
    const QString taken = dir.filePath("taken");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMORA_CAPTURE_LINE", line.slavePath());
    env.insert("LUMORA_CAPTURE_FILE", capture);
    env.insert("LUMORA_CAPTURE_TAKEN", taken);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RawCaptureChild.*"});
    ASSERT_TRUE(child.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
    while (readFile(capture).indexOf("[Raw]\r") < 0 && inTime())
        QThread::msleep(5); // the capture has started: the line is being read

    // Records far fewer than the capture's buffer holds, as an instrument sends them.
    QByteArray sent;
    qsizetype before = 0;
    for (int i = 0; before < 3000 && inTime(); ++i) {
        const QByteArray record = "REC" + QByteArray::number(i) + ' ' + patternBytes(100) + "\r\n";
        ASSERT_TRUE(line.write(record));
        sent += record;
        QThread::msleep(3);
        before = readFile(taken).toLongLong();
    }
    ASSERT_GE(before, 3000);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
    const qsizetype done = readFile(taken).toLongLong(); // bytes whose hand-over had returned
    ASSERT_GE(done, before);

    const QByteArray content = readFile(capture);
    ASSERT_TRUE(content.startsWith("[Header]\r"));
    const QByteArray data = content.mid(content.indexOf("[Raw]\r") + 6);
    EXPECT_GE(data.size(), done);
    EXPECT_EQ(data, sent.left(data.size()));
}
