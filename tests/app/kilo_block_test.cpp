// The whole program at the instrument's own pace (9600 baud) with the
// instrument's YMODEM blocks of 1024 bytes: a block is about a second on the
// wire, so the rest of a block cancelled early overlaps whatever the user
// does next far longer than a 128-byte block would.
// - A YS from Direct File Commands stopped early in a block (from the
//   desktop's tool bar, from the terminal): the "cancelled" box answered,
//   Acquire One Sample at once reaches the instrument as one whole line and
//   nothing else, no part of the file stays, and the next YS brings the file
//   whole.
// - Line noise inside a download (a stray byte between blocks, a byte lost
//   in a block): the file arrives whole; never a damaged or short file kept
//   as received.
#include "CommandLog.h"
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"

#include <QDir>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr int blockSize = 1024;

// Two and a half blocks, with a "Nereon>" prompt inside the file's bytes
// (in each block) and a frame's prompt byte ("?") every 16 bytes: the rest
// of a cancelled block holds both.
QByteArray fileWithPrompts()
{
    QByteArray bytes = patternBytes(2 * blockSize + 500);
    for (int i = 5; i < bytes.size(); i += 16)
        bytes[i] = '?';
    for (int at : {600, blockSize + 600, 2 * blockSize + 200})
        bytes.replace(at, 9, "\r\nNereon>");
    return bytes;
}

class KiloBlockRoad : public RoadFixture {
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        sim.setPace(9600);
        nereon.setYModemBlockSize(blockSize);
        commands_.listen(sim);
    }

    void TearDown() override
    {
        CommandLog::stop(sim);
        RoadFixture::TearDown();
    }

    // Every command line the instrument received from the `from`-th on.
    QList<QByteArray> linesFrom(qsizetype from) const { return commands_.linesFrom(from); }
    qsizetype lineCount() const { return commands_.count(); }
    static QString visible(const QByteArray& line) { return CommandLog::visible(line); }

    // The YS of `name` from the menu, to the end of its transfer.
    void receiveWhole(TNereon& device, const QString& name)
    {
        receiveFromTheMenu(name, saveFolder.path());
        ASSERT_TRUE(waitUntil([&] { return !device.isTransferring() && !device.busy; }, 30000));
    }

    // What the save folder holds besides nothing.
    QStringList savedFiles() const
    {
        return QDir(saveFolder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    CommandLog commands_;
};

TEST_F(KiloBlockRoad, AStopEarlyInALongBlockLetsTheNextAcquireArriveWholeAndAlone)
{
    TNereon* device = nullptr;
    int recordsPerAcquire = 0;
    ASSERT_NO_FATAL_FAILURE(startWithOneAcquire(device, recordsPerAcquire));
    auto* terminal = dynamic_cast<QWidget*>(device->getItemWindow()->getForm());
    ASSERT_NE(terminal, nullptr);
    QAction* terminalStop = actionOf(terminal, QStringLiteral("Stop Sampling"));
    ASSERT_NE(terminalStop, nullptr);

    const QString name = QStringLiteral("K3.BIN");
    const QByteArray contents = fileWithPrompts();
    nereon.putFile(name, contents);
    const struct {
        const char* road;
        int block; // the data block the Stop meets early on its way
        std::function<void()> stop;
    } stops[] = {
        {"the desktop's Stop Sampling in block 1", 1,
            [&] {
                clickIcon(*device);
                desktop().Desktop_StopCollect->trigger();
            }},
        {"the terminal's Stop Sampling in block 2", 2, [&] { terminalStop->trigger(); }},
    };
    for (const auto& road : stops) {
        SCOPED_TRACE(road.road);
        const std::size_t before = scripted.messages().size();
        const int blocksBefore = nereon.ymodemBlocksSent();
        qsizetype linesAtStop = -1;
        // The block counts once it starts on its way (the header is the
        // first): at 9600 baud it takes over a second, and the Stop meets
        // it early.
        when(
            [&] {
                return nereon.ymodemBlocksSent() >= blocksBefore + 1 + road.block
                    && ProgressForm->isVisible();
            },
            [&] {
                linesAtStop = lineCount();
                road.stop();
            });
        receiveWhole(*device, name);
        ASSERT_GE(linesAtStop, 0) << "the Stop was given during the download";
        EXPECT_EQ(scripted.shownSince(before),
            QStringList(
                QStringLiteral("Download of ") + saveFolder.filePath(name) + QStringLiteral(" cancelled.")));
        EXPECT_EQ(savedFiles(), QStringList()) << "no part of the file stays";

        // OK on the box, and Acquire One Sample at once.
        const int records = recordsStored();
        clickIcon(*device);
        desktop().Desktop_AcquireOnce->trigger();
        EXPECT_TRUE(
            waitUntil([&] { return recordsStored() >= records + recordsPerAcquire && !device->busy; }, 10000))
            << "records " << recordsStored() - records << " of " << recordsPerAcquire;
        EXPECT_EQ(recordsStored(), records + recordsPerAcquire) << "every record of the Acquire came, once";
        EXPECT_TRUE(nereon.atPrompt()) << "every frame was answered";
        QStringList after;
        for (const QByteArray& line : linesFrom(linesAtStop))
            after << visible(line);
        ASSERT_EQ(after.size(), 1) << after.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(after.first().startsWith(QStringLiteral("Acquire"))) << after.first().toStdString();
        EXPECT_FALSE(after.first().contains(QStringLiteral("\\x"))) << after.first().toStdString();
    }

    // The next YS brings the file whole, byte for byte.
    const std::size_t before = scripted.messages().size();
    const qsizetype linesBefore = lineCount();
    receiveWhole(*device, name);
    EXPECT_EQ(readFile(saveFolder.filePath(name)), contents);
    EXPECT_EQ(scripted.shownSince(before), QStringList());
    const QList<QByteArray> ys = linesFrom(linesBefore);
    ASSERT_EQ(ys.size(), 1);
    EXPECT_EQ(visible(ys.first()).simplified(), QStringLiteral("YS ") + name)
        << "nothing before or within it";
    EXPECT_EQ(savedFiles(), QStringList(name));
}

// Line noise inside a download of long blocks: the receiver asks again for
// the block it could not take, and the file arrives whole; a file short of
// its length or with a damaged block is never kept.
TEST_F(KiloBlockRoad, LineNoiseInsideADownloadStillBringsTheWholeFile)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    const QString name = QStringLiteral("K3.BIN");
    const QByteArray contents = fileWithPrompts();
    nereon.putFile(name, contents);
    const struct {
        const char* noise;
        std::function<void()> put;
    } noises[] = {
        {"a stray letter before block 2", [&] { nereon.strayBeforeYModemBlock(2, "Z"); }},
        {"a stray STX before block 2", [&] { nereon.strayBeforeYModemBlock(2, "\x02"); }},
        {"a stray SOH before block 2", [&] { nereon.strayBeforeYModemBlock(2, "\x01"); }},
        {"two stray EOTs before block 3", [&] { nereon.strayBeforeYModemBlock(3, "\x04\x04"); }},
        {"block 2 without its STX", [&] { nereon.loseByteOfYModemBlock(2, 0); }},
        {"block 2 without a data byte", [&] { nereon.loseByteOfYModemBlock(2, 500); }},
        {"block 3 without its last byte", [&] { nereon.loseByteOfYModemBlock(3, 1028); }},
    };
    for (const auto& noise : noises) {
        SCOPED_TRACE(noise.noise);
        QFile::remove(saveFolder.filePath(name));
        const std::size_t before = scripted.messages().size();
        noise.put();
        receiveWhole(*device, name);
        EXPECT_EQ(scripted.shownSince(before), QStringList());
        EXPECT_EQ(readFile(saveFolder.filePath(name)), contents) << "the file kept is the whole file";
        EXPECT_EQ(savedFiles(), QStringList(name)) << "no part file beside it";
        // The line is the instrument's again: the next command is answered.
        ASSERT_TRUE(waitUntil([&] { return nereon.atPrompt() && !device->awaitsAnswerToCancel(); }, 10000));
    }
}

} // namespace
