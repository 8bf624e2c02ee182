// A file downloaded in counted blocks by the device base's download (the
// explorer's) on a Nereon, through the real port, against the simulated
// instrument: the prompt that follows the file ends it, with or without the
// line end before it; anything else after the file leaves it incomplete.
#include "NereonFixture.h"

#include "base/Progress.h"
#include "support/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace lumora;
using namespace lumora::test;

namespace {

struct EndCase {
    const char* name;
    const char* tail; // what follows the file; null: the simulator's own prompt
    int lostByte;     // a byte of the file lost on the line, -1 for none
    bool completes;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class NereonDownload : public NereonOnSimulator, public ::testing::WithParamInterface<EndCase> { };

TEST_P(NereonDownload, ThePromptAfterTheFileAloneCompletesIt)
{
    const EndCase c = GetParam();
    const QByteArray contents = patternBytes(2500);
    ASSERT_TRUE(connectAndIdentify());
    sim.putFile(QStringLiteral("DATA.BIN"), contents);
    sim.loseByteOfNextFile(c.lostByte);
    if (c.tail) {
        // The instrument ends the file its own way (in place of the Nereon
        // simulator's line hook, which the download does not need).
        const QByteArray reply = contents + c.tail;
        sim.setCommandHook([reply](const QByteArray& line, QByteArray& text) {
            if (!line.startsWith("Type "))
                return false;
            text = reply;
            return true;
        });
    }
    const size_t messagesBefore = scripted.messages().size(); // the missing calibration's
    TempFolder dir;
    const QString path = dir.filePath(QStringLiteral("DATA.BIN"));
    // The base's download, as the explorer runs it on other families.
    const bool received = device->TDevice::receiveFile(path, 2500, false);
    EXPECT_EQ(device->transferFile, -1);
    EXPECT_TRUE(sim.commandLines().contains(QStringLiteral("Type DATA.BIN, 0")));
    if (c.completes) {
        EXPECT_TRUE(received);
        EXPECT_EQ(progressWindow().result(), IProgress::Finished);
        EXPECT_EQ(readFile(path), contents);
        EXPECT_EQ(scripted.messages().size(), messagesBefore) << "no message about the download";
        return;
    }
    EXPECT_FALSE(received);
    EXPECT_NE(progressWindow().result(), IProgress::Finished);
    // Nothing of the incomplete file stays, under its name or beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
    ASSERT_GT(scripted.messages().size(), messagesBefore);
    EXPECT_TRUE(scripted.messages().back().text.contains(path + QStringLiteral(" is incomplete")));
}

INSTANTIATE_TEST_SUITE_P(Ends, NereonDownload,
    ::testing::Values(EndCase{"PromptOnANewLine", nullptr, -1, true},
        EndCase{"ALostByte", nullptr, 1234, false}, EndCase{"TheLastByteLost", nullptr, 2499, false},
        EndCase{"BarePrompt", "Nereon>", -1, true}, EndCase{"TwoLineEnds", "\r\n\r\nNereon>", -1, false},
        EndCase{"CrAlone", "\rNereon>", -1, false}, EndCase{"LfAlone", "\nNereon>", -1, false},
        EndCase{"TextBeforeThePrompt", "\r\nx\r\nNereon>", -1, false},
        EndCase{"CutPrompt", "\r\nereon>", -1, false}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A download that does not end whole, in both of the Nereon's ways of
// downloading, with and without a copy of the file already on the PC.
enum class DownloadKind { CountedBlocks, YModem };
enum class Ending { Completes, Cancelled, PortClosed };

struct BrokenCase {
    const char* name;
    DownloadKind kind;
    Ending ending;
    bool earlierCopy;
};

void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

// The bytes received so far, wherever the download puts them.
qint64 largestFile(const QString& folder)
{
    qint64 size = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        size = std::max(size, f.size());
    return size;
}

class DownloadNotWhole : public NereonOnSimulator, public ::testing::WithParamInterface<BrokenCase> { };

TEST_P(DownloadNotWhole, LeavesNothingButTheEarlierCopy)
{
    const BrokenCase c = GetParam();
    ASSERT_TRUE(connectAndIdentify());
    const QByteArray contents = patternBytes(40000);
    const QByteArray earlier("the copy the user had");
    TempFolder dir;
    const QString path = dir.filePath(QStringLiteral("BIG.DAT"));
    if (c.earlierCopy) {
        ASSERT_TRUE(writeFile(path, earlier));
    }
    if (c.kind == DownloadKind::YModem) {
        nereon.putFile(QStringLiteral("BIG.DAT"), contents);
        if (c.ending != Ending::Completes)
            nereon.stallYModemAfter(3);
    } else {
        sim.putFile(QStringLiteral("BIG.DAT"), contents);
        if (c.ending != Ending::Completes)
            sim.setLineRate(8000);
    }
    if (c.ending != Ending::Completes) {
        whenever(
            [&] {
                return c.kind == DownloadKind::YModem ? nereon.yModemStalled()
                                                      : largestFile(dir.path()) >= 2000;
            },
            [&] {
                if (c.ending == Ending::Cancelled)
                    progressWindow().cancel();
                else
                    port->close();
            });
    }
    // The user agreed to replace the earlier copy.
    const bool received = c.kind == DownloadKind::YModem
        ? device->receiveFile(path, int(contents.size()), true)
        : device->TDevice::receiveFile(path, int(contents.size()), true);
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    if (c.ending == Ending::Completes) {
        EXPECT_TRUE(received);
        EXPECT_EQ(left, QStringList{QStringLiteral("BIG.DAT")});
        EXPECT_EQ(readFile(path), contents);
        return;
    }
    EXPECT_FALSE(received);
    if (c.earlierCopy) {
        EXPECT_EQ(left, QStringList{QStringLiteral("BIG.DAT")}) << "nothing beside the earlier copy";
        EXPECT_EQ(readFile(path), earlier);
    } else {
        EXPECT_EQ(left, QStringList()) << "no part under the file's name or beside it";
    }
}

INSTANTIATE_TEST_SUITE_P(Downloads, DownloadNotWhole,
    ::testing::Values(
        BrokenCase{"CountedBlocksComplete", DownloadKind::CountedBlocks, Ending::Completes, false},
        BrokenCase{"CountedBlocksCompleteOverACopy", DownloadKind::CountedBlocks, Ending::Completes, true},
        BrokenCase{"CountedBlocksCancelled", DownloadKind::CountedBlocks, Ending::Cancelled, false},
        BrokenCase{"CountedBlocksCancelledOverACopy", DownloadKind::CountedBlocks, Ending::Cancelled, true},
        BrokenCase{"CountedBlocksPortClosed", DownloadKind::CountedBlocks, Ending::PortClosed, false},
        BrokenCase{"CountedBlocksPortClosedOverACopy", DownloadKind::CountedBlocks, Ending::PortClosed, true},
        BrokenCase{"YModemComplete", DownloadKind::YModem, Ending::Completes, false},
        BrokenCase{"YModemCompleteOverACopy", DownloadKind::YModem, Ending::Completes, true},
        BrokenCase{"YModemCancelled", DownloadKind::YModem, Ending::Cancelled, false},
        BrokenCase{"YModemCancelledOverACopy", DownloadKind::YModem, Ending::Cancelled, true},
        BrokenCase{"YModemPortClosed", DownloadKind::YModem, Ending::PortClosed, false},
        BrokenCase{"YModemPortClosedOverACopy", DownloadKind::YModem, Ending::PortClosed, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
