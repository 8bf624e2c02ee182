// The whole program sending a PC file to the instrument from its explorer:
// the file is typed into the instrument's Capture, so a file holding a byte
// that cannot be typed (any binary file) is refused, with the reason, before
// anything of it goes, as is a file with a line longer than the instrument
// takes; a text file still goes whole. An instrument that
// stops answering part-way ends the send with a message.
#include "RoadFixture.h"

#include "support/PrintQString.h"

#include "base/ui/ProgressForm.h"

using namespace lumora;
using namespace lumora::test;

namespace {

class SendFileRoad : public RoadFixture { };

TEST_F(SendFileRoad, AFileThatCannotBeTypedIsRefusedBeforeAnythingGoes)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);

    QByteArray binary(102400, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char('A' + i % 26);
    binary[182] = '\x03'; // ends the capture where typed
    QByteArray zeros("header line\r\n");
    zeros.append(QByteArray(64, '\0'));
    const struct {
        const char* what;
        const char* name;
        QByteArray contents;
        QString reason; // empty: sent
    } rows[] = {
        {"a Ctrl-C", "PROG.BIN", binary, QStringLiteral("byte 0x03 (at byte 182)")},
        {"zero bytes", "ZEROS.DAT", zeros, QStringLiteral("byte 0x00 (at byte 13)")},
        {"an end-of-file byte", "EOF.TXT", QByteArray("two\r\nlines\x1a"),
            QStringLiteral("byte 0x1A (at byte 10)")},
        {"a backspace", "BS.TXT", QByteArray("typed\bover\r\n"), QStringLiteral("byte 0x08 (at byte 5)")},
        {"text only", "TEXT.TXT", QByteArray("one\tline\r\nanother\r\n"), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = saveFolder.filePath(QString::fromLatin1(row.name));
        ASSERT_TRUE(writeFile(path, row.contents));
        sim.clearRecord();
        const std::size_t before = scripted.messages().size();
        scripted.answerOpen({path});
        explorer->Explorer_SendFileExecute();
        const QStringList told = scripted.shownSince(before);
        if (row.reason.isEmpty()) {
            EXPECT_EQ(told, QStringList());
            EXPECT_TRUE(sim.received().contains("Capture TEXT.TXT"));
            EXPECT_TRUE(waitUntil([&] { return sim.hasFile(QStringLiteral("TEXT.TXT")); }, 5000));
            continue;
        }
        ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("The file ") + path
            + QStringLiteral(" cannot be sent to the instrument: it holds the ") + row.reason))
            << qPrintable(told[0]);
        EXPECT_FALSE(sim.received().contains("Capture")) << "nothing of the file went";
        EXPECT_FALSE(sim.hasFile(QString::fromLatin1(row.name)));
        EXPECT_FALSE(device->isTransferring());
        EXPECT_FALSE(ProgressForm->isVisible());
    }
}

// The instrument's Capture takes lines of up to 255 characters: a file with
// a longer one is refused, naming that line, before anything of it goes,
// rather than stored with the line split in two.
TEST_F(SendFileRoad, AFileWithALineTooLongForTheInstrumentIsRefusedNamingTheLine)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);
    const QByteArray longLine(300, 'L');
    const QByteArray contents = "Header\n" + longLine + "\nthe last line without an end";
    ASSERT_EQ(contents.size(), 336);
    const QString path = saveFolder.filePath(QStringLiteral("LONGLINE.TXT"));
    ASSERT_TRUE(writeFile(path, contents));
    sim.clearRecord();
    const std::size_t before = scripted.messages().size();
    scripted.answerOpen({path});
    explorer->Explorer_SendFileExecute();
    const QStringList told = scripted.shownSince(before);
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join(QStringLiteral(" | ")));
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("The file ") + path
        + QStringLiteral(" cannot be sent to the instrument: its line 2 is 300 characters long.")))
        << qPrintable(told[0]);
    EXPECT_TRUE(told[0].contains(QStringLiteral("at most 255 characters"))) << qPrintable(told[0]);
    EXPECT_FALSE(sim.received().contains("Capture")) << "the instrument heard of it";
    EXPECT_FALSE(sim.received().contains("Header")) << "nothing of the file went";
    EXPECT_FALSE(sim.received().contains(longLine.left(20)));
    EXPECT_FALSE(sim.hasFile(QStringLiteral("LONGLINE.TXT")));
    EXPECT_FALSE(device->isTransferring());
    EXPECT_FALSE(ProgressForm->isVisible());
}

TEST_F(SendFileRoad, AnInstrumentThatStopsAnsweringPartWayEndsTheSendWithAMessage)
{
    TNereon* device = nullptr;
    TLumExplorerForm* explorer = startWithExplorer(device);
    ASSERT_NE(explorer, nullptr);
    const QString path = saveFolder.filePath(QStringLiteral("LONG.TXT"));
    ASSERT_TRUE(writeFile(path, QByteArray("Ver\r\n").repeated(400)));
    sim.clearRecord();
    // Part-way, the instrument falls silent (its capture ended, its power failed).
    when([&] { return sim.received().count("Ver\r") >= 5; }, [&] { sim.setSilent(true); });
    const std::size_t before = scripted.messages().size();
    scripted.answerOpen({path});
    QElapsedTimer took;
    took.start();
    explorer->Explorer_SendFileExecute();
    EXPECT_LT(took.elapsed(), 10000) << "the send ended by itself";
    EXPECT_EQ(scripted.shownSince(before), QStringList(TDevice::uploadStoppedText(path)));
    EXPECT_FALSE(device->isTransferring());
    EXPECT_FALSE(ProgressForm->isVisible());
}

} // namespace
