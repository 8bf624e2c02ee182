// Files moved between the PC and the instrument simulator, directory
// listings, rename and delete, and data files replayed through a file port.
#include "DeviceFixture.h"

#include "data/DataDialogs.h"
#include "link/FilePrimitives.h"
#include "support/FileSizeLimit.h"
#include "support/TempFiles.h"
#include "support/WatchedFifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <utility>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class TransferTest : public DeviceOnSimulator {
protected:
    void SetUp() override
    {
        DeviceOnSimulator::SetUp();
        ASSERT_TRUE(device->connect(false));
    }
    TempFolder dir;
};

// ---- download

TEST_F(TransferTest, DownloadInCountedBlocks)
{
    const QByteArray contents = patternBytes(2500);
    sim.putFile("DATA.BIN", contents);
    EXPECT_TRUE(device->receiveFile(dir.filePath("DATA.BIN"), 2500, false));
    EXPECT_EQ(readFile(dir.filePath("DATA.BIN")), contents);
    EXPECT_EQ(device->transferFile, -1);
    EXPECT_EQ(progressWindow().result(), IProgress::Finished);
    // The echo skipped, then blocks of 1000, 1000 and 500 bytes.
    std::vector<int> blocks;
    for (const DeviceHandOver& h : device->handOvers)
        if (h.code == idGetFile || h.code == idMoreFile)
            blocks.push_back(static_cast<int>(h.bytes.size()));
    EXPECT_EQ(blocks, (std::vector<int>{18, 1000, 1000, 500}));
    EXPECT_TRUE(sim.commandLines().contains("Type DATA.BIN, 0"));
}

// A download whose end is not where the size says: nothing of it stays on
// disk, and the download fails with a message.
class BrokenDownloadTest : public TransferTest {
protected:
    void expectIncomplete()
    {
        EXPECT_FALSE(device->receiveFile(dir.filePath("DATA.BIN"), 2500, false));
        EXPECT_EQ(device->transferFile, -1);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
        ASSERT_FALSE(scripted.messages().empty());
        EXPECT_TRUE(scripted.messages().back().text.contains(dir.filePath("DATA.BIN") + " is incomplete"));
    }
    const QByteArray contents = patternBytes(2500);
};

TEST_F(BrokenDownloadTest, ALostByteFailsTheDownload)
{
    sim.putFile("DATA.BIN", contents);
    sim.loseByteOfNextFile(1234);
    expectIncomplete();
}

TEST_F(BrokenDownloadTest, ALateEndPromptFailsTheDownload)
{
    sim.putFile("DATA.BIN", contents);
    sim.setPromptDelay(2500); // past the end command's 1200 ms of silence
    expectIncomplete();
}

TEST_F(TransferTest, EmptyDownloadCreatesTheEmptyFile)
{
    sim.putFile("EMPTY.TXT", {});
    EXPECT_TRUE(device->receiveFile(dir.filePath("EMPTY.TXT"), 0, false));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("EMPTY.TXT")));
    EXPECT_EQ(readFile(dir.filePath("EMPTY.TXT")), QByteArray());
}

TEST_F(TransferTest, CancelledDownloadLeavesNoPartAndStopsTheInstrument)
{
    sim.putFile("BIG.BIN", patternBytes(300000));
    sim.setLineRate(100000); // three seconds of file: time enough to cancel
    TestDevice* d = device.get();
    whenever([d] { return d->sawCode(idMoreFile); }, [] { progressWindow().cancel(); });
    EXPECT_FALSE(device->receiveFile(dir.filePath("BIG.BIN"), 300000, false));
    EXPECT_EQ(device->transferFile, -1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(sim.received().count('\x03'), 1 + 2); // the wake-up, then the cancel twice
    // Nothing still pending cuts the rest of the stream into blocks.
    EXPECT_FALSE(port->isQueued(device->cmdMoreFile));
    EXPECT_FALSE(port->isQueued(device->cmdGetFile));
}

TEST_F(TransferTest, ABlockHandedOverDuringTheCancelIsNoError)
{
    sim.putFile("BIG.BIN", patternBytes(300000));
    sim.setLineRate(100000);
    TestDevice* d = device.get();
    whenever([d] { return d->sawCode(idMoreFile); }, [] { progressWindow().cancel(); });
    // A block the reader completed just before the cancel reaches the device
    // as it stops the instrument.
    bool lateBlockHandedOver = false;
    d->beforeCancel = [d, &lateBlockHandedOver] {
        const QByteArray late = patternBytes(1024);
        d->handleData(
            reinterpret_cast<const uint8_t*>(late.constData()), static_cast<int>(late.size()), idMoreFile);
        lateBlockHandedOver = true;
    };
    EXPECT_FALSE(device->receiveFile(dir.filePath("BIG.BIN"), 300000, false));
    EXPECT_TRUE(lateBlockHandedOver);
    // The cancel waits only 100 ms for its answer: on a loaded machine that
    // short wait may lapse first, which is no error either.
    EXPECT_TRUE(device->sawCode(idCancelGetFile) || device->sawCode(-idCancelGetFile));
    EXPECT_TRUE(scripted.messages().empty()); // the user cancelled: no error on top
    EXPECT_FALSE(port->isQueued(device->cmdGetFileDone));
}

TEST_F(TransferTest, SilentInstrumentEndsTheDownloadWithATimeOut)
{
    sim.putFile("DATA.BIN", patternBytes(100));
    sim.setSilent(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(device->receiveFile(dir.filePath("DATA.BIN"), 100, false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10000ms);
    EXPECT_TRUE(device->sawCode(-idGetFile));
    EXPECT_EQ(device->transferFile, -1);
}

TEST_F(TransferTest, ExistingFileIsKeptUnlessTheUserAgrees)
{
    ASSERT_TRUE(writeFile(dir.filePath("KEEP.TXT"), "old"));
    sim.putFile("KEEP.TXT", "new");
    scripted.answer(ButtonCancel);
    EXPECT_FALSE(device->receiveFile(dir.filePath("KEEP.TXT"), 3, false));
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].text,
        "The file " + dir.filePath("KEEP.TXT") + " already exists.\rOverwrite the File?");
    EXPECT_EQ(readFile(dir.filePath("KEEP.TXT")), "old");
    EXPECT_FALSE(sim.commandLines().contains("Type KEEP.TXT, 0"));
}

// A download onto a file the user made read-only (by its rights, so as root
// too) is refused before the instrument sends: one message names the file.
TEST_F(TransferTest, DownloadOntoAReadOnlyFileIsRefusedWithOneMessage)
{
    const QString file = dir.filePath("KEEP.CAL");
    ASSERT_TRUE(writeFile(file, "old"));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup));
    sim.putFile("KEEP.CAL", "new");
    EXPECT_FALSE(device->receiveFile(file, 3, true));
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].caption, "System Error: Could Not Open File");
    EXPECT_TRUE(scripted.messages()[0].text.endsWith("\n" + file + "\nThe file is read-only."))
        << scripted.messages()[0].text.toStdString();
    EXPECT_EQ(readFile(file), "old");
    EXPECT_FALSE(sim.commandLines().contains("Type KEEP.CAL, 0"));
}

// A download onto a full disk: the block that does not fit ends it with one
// message; the part goes, the copy the user had stays byte for byte, and no
// descriptor is left open. By the time the message shows, the instrument has
// been stopped and the part is gone; the message names the file.
TEST_F(TransferTest, DownloadOntoAFullDiskEndsWithOneMessageAndKeepsTheEarlierCopy)
{
    const QByteArray earlier = patternBytes(700);
    ASSERT_TRUE(writeFile(dir.filePath("DATA.BIN"), earlier));
    sim.putFile("DATA.BIN", patternBytes(2500).toUpper());
    const int descriptors = openDescriptorCount();
    qsizetype cancelsWhileShown = -1;
    QStringList filesWhileShown;
    scripted.whileShown = [&](const ShownMessage&) {
        cancelsWhileShown = sim.received().count('\x03') - 1; // after the wake-up
        filesWhileShown = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    };
    {
        FileSizeLimit disk(1500); // the second block of 1000 bytes fits only in part
        ASSERT_TRUE(disk.isActive());
        EXPECT_FALSE(device->receiveFile(dir.filePath("DATA.BIN"), 2500, true));
    }
    scripted.whileShown = nullptr;
    EXPECT_EQ(device->transferFile, -1);
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].caption, "System Error: Could Not Write to File");
    EXPECT_TRUE(
        scripted.messages()[0].text.contains("The download of " + dir.filePath("DATA.BIN") + " has ended"))
        << qPrintable(scripted.messages()[0].text);
    EXPECT_EQ(cancelsWhileShown, 2) << "the instrument is stopped before the message";
    EXPECT_EQ(filesWhileShown, QStringList({"DATA.BIN"})) << "the part is gone before the message";
    EXPECT_TRUE(device->sawCode(idCancelGetFile) || device->sawCode(-idCancelGetFile))
        << "the instrument is stopped (its answer or the cancel's short wait)";
    EXPECT_EQ(readFile(dir.filePath("DATA.BIN")), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"DATA.BIN"}));
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// ---- upload

TEST_F(TransferTest, UploadSendsLinesAndSkipsTheLfOfCrLf)
{
    ASSERT_TRUE(writeFile(dir.filePath("UP.TXT"), "a\r\nb"));
    EXPECT_TRUE(device->sendFile(dir.filePath("UP.TXT")));
    ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile("UP.TXT"); }, 3000ms));
    EXPECT_EQ(sim.file("UP.TXT"), QByteArray("a\rb\r"));
    EXPECT_EQ(device->transferFile, -1);
}

TEST_F(TransferTest, UploadOfCrLfFileAddsNoBlankLine)
{
    ASSERT_TRUE(writeFile(dir.filePath("LINES.TXT"), "one\r\ntwo\r\n"));
    EXPECT_TRUE(device->sendFile(dir.filePath("LINES.TXT")));
    ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile("LINES.TXT"); }, 3000ms));
    EXPECT_EQ(sim.file("LINES.TXT"), QByteArray("one\rtwo\r"));
}

TEST_F(TransferTest, UploadOfEmptyFileEndsAtTheFirstPrompt)
{
    ASSERT_TRUE(writeFile(dir.filePath("NONE.TXT"), ""));
    EXPECT_TRUE(device->sendFile(dir.filePath("NONE.TXT")));
    ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile("NONE.TXT"); }, 3000ms));
    EXPECT_EQ(sim.file("NONE.TXT"), QByteArray());
}

// The instrument's Capture takes lines of up to 255 characters (their ends
// not counted): such a line goes whole, with one end; a file with a longer
// one is refused, naming that line, before the instrument hears of it.
TEST_F(TransferTest, LinesUpTo255CharactersGoWholeAndALongerOneIsRefused)
{
    const QByteArray x255(255, 'x');
    const QByteArray x256(256, 'x');
    const struct {
        const char* what;
        QByteArray contents;
        QByteArray stored; // what the instrument keeps when sent
        int line;          // refused: the line named, and its length
        int length;
    } rows[] = {
        {"255, CR LF ends", "a\r\n" + x255 + "\r\nb\r\n", "a\r" + x255 + "\rb\r", 0, 0},
        {"255, lone CR ends", x255 + "\rb\r", x255 + "\rb\r", 0, 0},
        {"255, lone LF ends", x255 + "\nb\n", x255 + "\nb\n", 0, 0},
        {"255, the last line without its end", "a\r\n" + x255, "a\r" + x255 + "\r", 0, 0},
        {"256, CR LF ends", "a\r\n" + x256 + "\r\nb\r\n", {}, 2, 256},
        {"256, lone CR ends", "a\rb\r" + x256 + "\r", {}, 3, 256},
        {"300, lone LF ends", "a\n" + QByteArray(300, 'x') + "\nc\n", {}, 2, 300},
        {"256, the last line without its end", "a\r\n\r\nb\r\n" + x256, {}, 4, 256},
        {"LF CR is two line ends", "a\n\r" + x256, {}, 3, 256},
        {"600, the only line", QByteArray(600, 'x'), {}, 1, 600},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString name = QStringLiteral("LINES%1.TXT").arg(++n);
        const QString path = dir.filePath(name);
        ASSERT_TRUE(writeFile(path, row.contents));
        sim.clearRecord();
        const size_t before = scripted.messages().size();
        const bool sent = device->sendFile(path);
        EXPECT_EQ(device->transferFile, -1);
        if (row.line == 0) {
            EXPECT_TRUE(sent);
            EXPECT_EQ(scripted.messages().size(), before);
            ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile(name); }, 3000ms));
            EXPECT_EQ(sim.file(name), row.stored);
            continue;
        }
        EXPECT_FALSE(sent);
        ASSERT_EQ(scripted.messages().size(), before + 1);
        const QString text = scripted.messages().back().text;
        EXPECT_TRUE(text.startsWith("The file " + path + " cannot be sent to the instrument: its line "
            + QString::number(row.line) + " is " + QString::number(row.length) + " characters long."))
            << qPrintable(text);
        EXPECT_TRUE(text.contains("at most 255 characters")) << qPrintable(text);
        EXPECT_FALSE(sim.received().contains("Capture")) << "the instrument heard of it";
        EXPECT_FALSE(sim.hasFile(name));
    }
}

TEST_F(TransferTest, CancelledUploadEndsTheCapture)
{
    ASSERT_TRUE(writeFile(dir.filePath("UP.TXT"), "a\rb\r"));
    sim.setSilent(true); // the instrument never prompts
    InstrumentSimulator* s = &sim;
    whenever([s] { return s->received().contains("Capture UP.TXT\r"); }, [] { progressWindow().cancel(); });
    EXPECT_FALSE(device->sendFile(dir.filePath("UP.TXT")));
    EXPECT_EQ(device->transferFile, -1);
    EXPECT_TRUE(sim.waitFor([&] { return sim.received().endsWith('\x1A'); }, 3000ms));
}

// Only a regular file that opens is sent. Anything else, gone, a folder, a
// FIFO or a device, is told in one box naming it before the instrument hears
// of an upload, and its opening never holds the program (a FIFO without a
// writer would hold it until one came).
TEST_F(TransferTest, OnlyARegularFileIsSent)
{
    ASSERT_TRUE(writeFile(dir.filePath("UP.TXT"), "a\r\nb\r\n"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("DIR.TXT"));
    WatchedFifo fifo(dir.filePath("FIFO.TXT"));
    ASSERT_TRUE(fifo.isMade());
    const QString notRegular = QStringLiteral("Lumora");
    const struct {
        const char* what;
        QString path;
        QString caption; // empty: sent
        QString text;
    } cases[] = {
        {"a file that is gone", dir.filePath("GONE.TXT"), "System Error: Could Not Open File",
            systemErrorText(ENOENT) + "\n" + dir.filePath("GONE.TXT")},
        {"a folder", dir.filePath("DIR.TXT"), notRegular,
            "Error: " + dir.filePath("DIR.TXT") + " is not a regular file."},
        {"a FIFO", dir.filePath("FIFO.TXT"), notRegular,
            "Error: " + dir.filePath("FIFO.TXT") + " is not a regular file."},
        {"a device", "/dev/null", notRegular, "Error: /dev/null is not a regular file."},
        {"a regular file", dir.filePath("UP.TXT"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim.clearRecord();
        const QStringList instrumentFiles = sim.fileNames();
        const size_t before = scripted.messages().size();
        const bool sent = device->sendFile(c.path);
        EXPECT_EQ(device->transferFile, -1);
        if (c.caption.isEmpty()) {
            EXPECT_TRUE(sent);
            EXPECT_EQ(scripted.messages().size(), before);
            ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile("UP.TXT"); }, 3000ms));
            EXPECT_EQ(sim.file("UP.TXT"), "a\rb\r");
            continue;
        }
        EXPECT_FALSE(sent);
        EXPECT_EQ(scripted.messages().size(), before + 1);
        if (scripted.messages().size() > before) {
            EXPECT_EQ(scripted.messages().back().caption, c.caption);
            EXPECT_EQ(scripted.messages().back().text, c.text);
        }
        EXPECT_FALSE(sim.received().contains("Capture")) << "the instrument heard of it";
        EXPECT_EQ(sim.fileNames(), instrumentFiles);
    }
    EXPECT_FALSE(fifo.wasOpenedForReading());
}

// A file that can no longer be read part-way (its medium gone) ends the
// upload as a failure with the read's one message, and the instrument's short
// copy is said to be incomplete.
TEST_F(TransferTest, AnUploadWhoseFileFailsToReadEndsAsAFailure)
{
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    const QString path = dir.filePath("UP.TXT");
    ASSERT_TRUE(writeFile(path, lines));
    TestDevice* d = device.get();
    const int size = static_cast<int>(lines.size());
    const QString folder = dir.path();
    whenever([d, size] { return d->transferFile >= 0 && d->transferRemaining < size - 100; },
        [d, folder] {
            const int gone = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
            ::dup2(gone, d->transferFile); // every read from here on fails
            ::close(gone);
        });
    EXPECT_FALSE(device->sendFile(path));
    EXPECT_EQ(device->transferFile, -1);
    ASSERT_EQ(scripted.messages().size(), 1u);
    const ShownMessage& shown = scripted.messages().back();
    EXPECT_EQ(shown.caption, "System Error: Could Not Read From File");
    EXPECT_TRUE(shown.text.contains("The upload of " + path + " has ended")) << qPrintable(shown.text);
    ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile("UP.TXT"); }, 3000ms));
    EXPECT_FALSE(sim.file("UP.TXT").isEmpty());
    EXPECT_LT(sim.file("UP.TXT").size(), lines.size() - 100);
}

TEST_F(TransferTest, UploadWithNothingComposedClosesTheFile)
{
    ASSERT_TRUE(writeFile(dir.filePath("UP.TXT"), "a\r"));
    TCommand* saved = device->cmdSendFile;
    TCommand plain(QStringLiteral("cmdSendFile"), QByteArray(), 9999, cmdSend, 1000);
    device->cmdSendFile = &plain; // a command the family composes nothing for
    EXPECT_FALSE(device->sendFile(dir.filePath("UP.TXT")));
    device->cmdSendFile = saved;
    EXPECT_EQ(device->transferFile, -1);
}

TEST_F(TransferTest, ScriptLinesAreEachAcknowledged)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(device->sendScript({"Acquire", "Sleep 60"}, "RUN.CMD"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms); // no prompt was missed
    ASSERT_TRUE(sim.waitFor([&] { return sim.hasFile("RUN.CMD"); }, 3000ms));
    EXPECT_EQ(sim.file("RUN.CMD"), QByteArray("Acquire\rSleep 60\r"));
}

// A script cut short, by Cancel or by the program's end, is not reported sent.
TEST_F(TransferTest, AScriptCutShortIsNotReportedSent)
{
    const std::pair<const char*, std::function<void()>> cuts[]
        = {{"Cancel", [] { progressWindow().cancel(); }}, {"program end", [] { applicationClosing = true; }}};
    for (const auto& [what, cut] : cuts) {
        SCOPED_TRACE(what);
        sim.clearRecord();
        InstrumentSimulator* s = &sim;
        whenever([s] { return s->received().count("ver\r") >= 5; }, cut);
        EXPECT_FALSE(device->sendScript(QStringList(100, QStringLiteral("ver")), "CUT.CMD"));
        EXPECT_LT(sim.received().count("ver\r"), 100);
        applicationClosing = false;
    }
}

// A script line the instrument would split or could not take as typed is
// refused, naming it, before the instrument hears of the script.
TEST_F(TransferTest, AScriptLineThatCannotBeTypedWholeIsRefusedBeforeAnythingGoes)
{
    const struct {
        QString line;
        QString why;
    } cases[] = {
        {QString(256, QLatin1Char('x')), QStringLiteral(" is 256 characters long")},
        {QStringLiteral("Acquire\x03"), QStringLiteral(" holds the character U+0003")},
        {QStringLiteral("Sleep \u03bc"), QStringLiteral(" holds the character U+03BC")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        sim.clearRecord();
        const size_t before = scripted.messages().size();
        EXPECT_FALSE(device->sendScript({QStringLiteral("Ver"), c.line}, "RUN.CMD"));
        ASSERT_EQ(scripted.messages().size(), before + 1);
        EXPECT_TRUE(scripted.messages().back().text.startsWith(
            QStringLiteral("The script RUN.CMD cannot be sent to the instrument: its line 2") + c.why))
            << scripted.messages().back().text.toStdString();
        delay(100);
        EXPECT_TRUE(sim.received().isEmpty()) << sim.received().toStdString();
    }
    EXPECT_TRUE(
        device->sendScript({QString(255, QLatin1Char('x')), QStringLiteral("a\tb \u00e9")}, "RUN.CMD"));
}

TEST_F(TransferTest, RawStreamSendsTheFileUnchanged)
{
    const QByteArray contents = patternBytes(1000);
    ASSERT_TRUE(writeFile(dir.filePath("RAW.BIN"), contents));
    sim.clearRecord();
    sim.setSilent(true); // only record
    EXPECT_TRUE(device->sendRawFile(dir.filePath("RAW.BIN"), "Streaming", false));
    EXPECT_TRUE(sim.waitFor([&] { return sim.received().size() >= 1000; }, 3000ms));
    EXPECT_EQ(sim.received(), contents);
}

// ---- listing, rename, delete

TEST_F(TransferTest, DirectoryListingFillsTheExplorer)
{
    sim.putFile("DATA.RAW", patternBytes(2500));
    sim.putFile("CAL.TXT", "abc");
    sim.putFile("A:B.TXT", "x"); // a name that must never become a PC path
    device->setName(QStringLiteral("Nereon1"));
    device->buildAndSendCommand(device->cmdGetDirectory, QStringLiteral("*.*"), QString(), 0, true);
    TestDevice* d = device.get();
    ASSERT_TRUE(waitUntil([d] { return d->sawCode(idDirFileDone); }, 5000ms));
    EXPECT_EQ(explorerLog->folders, QStringList{"C:"});
    EXPECT_EQ(explorerLog->entries,
        (QStringList{"CAL      TXT|3|26-12-14 10:15", "DATA     RAW|2500|26-12-14 10:15"}));
    EXPECT_EQ(explorerLog->summary, "1,234,567 bytes free");
    EXPECT_TRUE(explorerLog->shown);
}

TEST_F(TransferTest, RenameAndDelete)
{
    sim.putFile("OLD.TXT", "1");
    sim.putFile("GONE.TXT", "2");
    EXPECT_TRUE(device->renameFile("OLD.TXT", "NEW.TXT"));
    EXPECT_TRUE(device->deleteFile("GONE.TXT"));
    EXPECT_EQ(sim.fileNames(), QStringList{"NEW.TXT"});
    EXPECT_TRUE(device->sawCode(idRenameFile));
    EXPECT_TRUE(device->sawCode(idDeleteFile));
}

TEST(InstrumentFileNames, UnsafeNamesAreRefused)
{
    for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "C:X", "a\x01"})
        EXPECT_FALSE(isSafeInstrumentFileName(QString::fromLatin1(name))) << name;
    for (const char* name : {"DATA.RAW", "CAL      TXT", "a.b.c"})
        EXPECT_TRUE(isSafeInstrumentFileName(QString::fromLatin1(name))) << name;
}

// ---- replay

class ReplayTest : public TransferTest { };

TEST_F(ReplayTest, RawFileReplaysThroughAFilePortAndTheLivePortReturns)
{
    ASSERT_TRUE(writeFile(dir.filePath("run1.raw"), "hello\r\nNereon>"));
    const int initialized = device->initializations;
    device->loadDataFile(dir.filePath("run1.raw"), nullptr, false);
    EXPECT_EQ(device->getPort(), port);
    EXPECT_TRUE(port->isComOpen()); // reopened: it was open before the replay
    QByteArray replayed;
    bool ended = false;
    for (const DeviceHandOver& h : device->handOvers) {
        if (h.code == 0)
            replayed += h.bytes;
        ended = ended || h.code == codeReplayEnded;
        EXPECT_TRUE(h.hourglass) << "the hourglass shows while the file is read";
    }
    EXPECT_TRUE(replayed.contains("hello\r\nNereon>"));
    EXPECT_TRUE(ended);
    EXPECT_FALSE(TBusyCursor::isBusy());
    EXPECT_GE(device->initializations, initialized + 2);
    // The file port is gone from the array once the replay has ended.
    EXPECT_TRUE(
        waitUntil([this] { return portArray->findPort(dir.filePath("run1.raw")) == nullptr; }, 3000ms));
}

TEST_F(ReplayTest, DataFileStartsWithTheHeaderReply)
{
    ASSERT_TRUE(writeFile(dir.filePath("run1.DAT"), "[Header]\rLumora Version= 1.1]\r[Data]\r1,2\r"));
    device->loadDataFile(dir.filePath("run1.DAT"), nullptr, false);
    EXPECT_TRUE(device->sawCode(idReadDatFile));
}

// What cannot be read as a data file is told once and makes nothing: no
// graph is looked for or made, no file port, and a FIFO is not waited on.
TEST_F(ReplayTest, WhatIsNoDataFileIsToldAndMakesNothing)
{
    WatchedFifo fifo(dir.filePath("pipe.dat"));
    ASSERT_TRUE(fifo.isMade());
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder.dat"));
    const auto notAFile = [](const QString& path) { return "Error: " + path + " is not a regular file."; };
    const struct {
        const char* what;
        QString path;
        QString told;
    } cases[] = {
        {"a missing file", dir.filePath("gone.dat"), "Can not find file " + dir.filePath("gone.dat")},
        {"a FIFO", dir.filePath("pipe.dat"), notAFile(dir.filePath("pipe.dat"))},
        {"a device", "/dev/null", notAFile("/dev/null")},
        {"a folder", dir.filePath("folder.dat"), notAFile(dir.filePath("folder.dat"))},
    };
    QStringList graphsAsked;
    TDevice::graphFinder = [&graphsAsked](const QString& path) {
        graphsAsked << path;
        return nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = scripted.messages().size();
        device->loadDataFile(c.path, nullptr, false);
        ASSERT_EQ(scripted.messages().size(), before + 1);
        EXPECT_EQ(scripted.messages().back().text, c.told);
        EXPECT_EQ(device->getPort(), port);
        EXPECT_EQ(portArray->findPort(c.path), nullptr);
    }
    TDevice::graphFinder = nullptr;
    EXPECT_EQ(graphsAsked, QStringList());
    EXPECT_FALSE(fifo.wasOpenedForReading());
}

TEST_F(ReplayTest, TheOpenDialogOffersTheDevicesFileKinds)
{
    QStringList offered;
    TDataOpenDialog::setPresenter([&offered](TDataOpenDialog& dialog) {
        offered << dialog.filter();
        return false;
    });
    device->dataFileFilter = QStringLiteral("Nereon Files (*.asc,*.bin)|*.asc;*.bin");
    TDevice::openDataFilesDialog(device.get(), false);
    TDevice::openDataFilesDialog(nullptr, false);
    TDataOpenDialog::setPresenter({});
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered[0], device->dataFileFilter);
    EXPECT_EQ(offered[1], "Nereon Files (*.asc,*.bin,*.raw,*.dat,*.dtt)|*.asc;*.bin;*.raw;*.dat;*.dtt");
    EXPECT_EQ(dataDialogFilters(offered[1]), QStringList({"Nereon Files (*.asc *.bin *.raw *.dat *.dtt)"}));
}

TEST_F(ReplayTest, ListOfFilesLoadsFromTheLast)
{
    ASSERT_TRUE(writeFile(dir.filePath("a.raw"), "first"));
    ASSERT_TRUE(writeFile(dir.filePath("b.raw"), "second"));
    device->openDataFiles({"Nereon", "", dir.filePath("a.raw"), dir.filePath("b.raw")}, nullptr);
    QByteArray replayed;
    for (const DeviceHandOver& h : device->handOvers)
        if (h.code == 0)
            replayed += h.bytes;
    EXPECT_LT(replayed.indexOf("second"), replayed.indexOf("first"));
}

} // namespace
