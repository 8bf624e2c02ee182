// The XMODEM/YMODEM receiver on its own: blocks, ends and time-outs handed
// straight to it, and every byte it sends recorded by a fake link.
#include "ReceiverFixture.h"

#include "base/Global.h"
#include "base/Progress.h"
#include "link/Crc16.h"
#include "link/FilePrimitives.h"
#include "support/ScriptedDialogs.h"
#include "support/XmodemBlocks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace lumora {
namespace {

using namespace test;

// ---- XMODEM

TEST_F(ReceiverFixture, ChecksumTransferWritesTheDataBytesOnly)
{
    // In checksum mode the receiver opens by sending NAK under command 9004, and each good
    // 132-byte block is answered with ACK under the same id. XMODEM EOTs are handed over under
    // 9006.
    receiver.setFileName(folder.filePath("x.bin"));
    start(TXYModem::xyXReceive);
    EXPECT_EQ(last(), (Sent{9004, NAK}));
    const QByteArray one = pattern(128, 1), two = pattern(128, 2);
    hand(checksumBlock(1, one), 9004);
    EXPECT_EQ(last(), (Sent{9004, ACK}));
    hand(checksumBlock(2, two), 9004);
    hand(QByteArray("\x04"), 9006);
    // The first EOT is never taken as the end. Only a second EOT in a row closes the file, so a
    // single noise byte that looks like EOT cannot cut the transfer short.
    EXPECT_EQ(last(), (Sent{9004, NAK})) << "the first EOT is asked for again";
    EXPECT_TRUE(receiver.isFileOpen());
    hand(QByteArray("\x04"), 9006);
    // The closing ACK goes out under id 0, not under a receive command, and the file is closed
    // before the assertions that follow.
    EXPECT_EQ(last(), (Sent{0, ACK})) << "the repeated EOT is acknowledged";
    EXPECT_FALSE(receiver.isFileOpen());
    EXPECT_FALSE(receiver.isActive());
    // Only the 128 data bytes of each block reach the file, with no header, block numbers or
    // checksum. Two blocks give 256 bytes.
    EXPECT_EQ(contents("x.bin"), one + two);
}

TEST_F(ReceiverFixture, WrongBlockNumberIsRefusedAndRepeatIsAcknowledged)
{
    receiver.setFileName(folder.filePath("x.bin"));
    start(TXYModem::xyXReceive);
    const QByteArray one = pattern(128, 1);
    // Block number 0 is refused before block 1 has arrived. Here it is not the previous block, so
    // it counts as a failure and not as a repeat.
    hand(checksumBlock(0, one), 9004);
    EXPECT_EQ(last(), (Sent{9004, NAK})) << "block 0 before any block is no repeat";
    hand(checksumBlock(2, one), 9004);
    EXPECT_EQ(last(), (Sent{9004, NAK})) << "block 2 while 1 is expected";
    // retries() counts failures in a row. The refusal of 0 and then of 2 makes 2, and the good
    // block 1 brings it back to 0.
    EXPECT_EQ(receiver.retries(), 2);
    hand(checksumBlock(1, one), 9004);
    EXPECT_EQ(receiver.retries(), 0);
    // A second block 1 matches the block just accepted. It is acknowledged so the sender moves on,
    // but its data is not written again.
    hand(checksumBlock(1, one), 9004);
    EXPECT_EQ(last(), (Sent{9004, ACK})) << "a repeat of the previous block is acknowledged";
    QByteArray damaged = checksumBlock(2, one);
    // Byte 50 lies inside the data, which runs from offset 3 to offset 130. Flipping bit 0x40
    // breaks the checksum while the block number still reads 2.
    damaged[50] = static_cast<char>(damaged[50] ^ 0x40);
    hand(damaged, 9004);
    EXPECT_EQ(last(), (Sent{9004, NAK}));
    // endOfFile hands over the EOT pair that ends an XMODEM file, as in the first test.
    endOfFile(9006);
    EXPECT_EQ(contents("x.bin"), one) << "nothing of the refused, repeated or damaged blocks";
}

TEST_F(ReceiverFixture, CrcTransferTakesShortAndLongBlocks)
{
    receiver.setFileName(folder.filePath("c.bin"));
    start(TXYModem::xyXReceiveC);
    // CRC mode opens with "C" under 9005 instead of NAK.
    EXPECT_EQ(last(), (Sent{9005, QByteArray("C")}));
    const QByteArray big = pattern(1024, 3), small = pattern(128, 4);
    hand(crcBlock(1, big), 9005);
    EXPECT_EQ(last(), (Sent{9005, ACK}));
    hand(crcBlock(2, small), 9005);
    EXPECT_EQ(last(), (Sent{9005, ACK}));
    // CRC mode takes 1024- and 128-byte data blocks. A 100-byte block fails the length check and
    // is answered with NAK, so c.bin holds 1024 + 128 bytes.
    hand(crcBlock(3, pattern(100, 0)), 9005);
    EXPECT_EQ(last(), (Sent{9005, NAK})) << "a block of another size is bad";
    endOfFile(9006);
    EXPECT_EQ(contents("c.bin"), big + small);
}

TEST_F(ReceiverFixture, BlockNumbersWrapAround)
{
    receiver.setFileName(folder.filePath("w.bin"));
    start(TXYModem::xyXReceiveC);
    QByteArray expected;
    for (int n = 1; n <= 300; ++n) {
        const QByteArray data = pattern(128, n);
        // Block numbers are one byte. Block 256 is sent as 0 and block 257 as 1. Since the
        // previous number was 255, 0 is now the expected block and is accepted, unlike the 0
        // refused at the start of the earlier test.
        hand(crcBlock(static_cast<uint8_t>(n & 0xFF), data), 9005);
        ASSERT_EQ(last(), (Sent{9005, ACK})) << "block " << n;
        expected += data;
    }
    endOfFile(9006);
    EXPECT_EQ(contents("w.bin"), expected);
}

TEST_F(ReceiverFixture, TheEleventhTimeOutCancels)
{
    receiver.setFileName(folder.filePath("t.bin"));
    start(TXYModem::xyXReceiveC);
    // Each of the first ten time-outs is answered with NAK, even in CRC mode, and no message
    // appears yet.
    for (int i = 0; i < 10; ++i) {
        timeOut(-9005);
        ASSERT_EQ(last(), (Sent{9005, NAK})) << "time-out " << i + 1;
    }
    EXPECT_TRUE(messages().empty());
    timeOut(-9005);
    // The eleventh time-out cancels: CAN CAN is sent under 9003 and the progress result becomes
    // Cancelled. The message still reports a failure, not a cancel by the user.
    EXPECT_EQ(last(), (Sent{9003, CANCAN}));
    // The user cancelled nothing: the download failed, and why.
    EXPECT_EQ(messages(),
        std::vector<QString>{
            "Download of " + folder.filePath("t.bin") + " failed: the instrument stopped sending."});
    EXPECT_EQ(progress.result(), IProgress::Cancelled);
    EXPECT_FALSE(receiver.isFileOpen());
    // After the cancel, both a further time-out and a valid block leave link.sent unchanged.
    const size_t sent = link.sent.size();
    timeOut(-9005);
    hand(crcBlock(1, pattern(128, 0)), 9005);
    EXPECT_EQ(link.sent.size(), sent) << "a cancelled transfer answers nothing more";
}

TEST_F(ReceiverFixture, BlockChecksLookAtTheLengthFirst)
{
    const QByteArray block = checksumBlock(1, pattern(128, 0));
    uint8_t expected = 1;
    const auto* raw = reinterpret_cast<const uint8_t*>(block.constData());
    // checkBlockSum rejects any length other than 132 (SOH, number, complement, 128 data bytes,
    // sum) before looking at the content. A failed check leaves `expected` unchanged, and a passed
    // one advances it, here from 1 to 2.
    EXPECT_FALSE(TXYModem::checkBlockSum(raw, 131, expected));
    EXPECT_EQ(expected, 1);
    EXPECT_TRUE(TXYModem::checkBlockSum(raw, 132, expected));
    EXPECT_EQ(expected, 2);

    const QByteArray crc = crcBlock(2, pattern(128, 0));
    const auto* crcRaw = reinterpret_cast<const uint8_t*>(crc.constData());
    // A CRC block of 128 data bytes is 133 long: 3 header bytes, 128 data bytes and 2 CRC bytes.
    // Both a wrong length and a wrong data size fail. The passing call moves `expected` from 2 to
    // 3.
    EXPECT_FALSE(TXYModem::checkBlockCrc(crcRaw, 132, expected, 128));
    EXPECT_FALSE(TXYModem::checkBlockCrc(crcRaw, 133, expected, 100));
    EXPECT_TRUE(TXYModem::checkBlockCrc(crcRaw, 133, expected, 128));
    EXPECT_EQ(expected, 3);
}

TEST_F(ReceiverFixture, BadShortBlockIsLoggedPartByPart)
{
    QStringList lines;
    setDebugSink([&lines](const QString& line) { lines << line; });
    debugEnabled = true;
    QByteArray block = crcBlock(2, pattern(128, 0));
    // Offset 131 is the first CRC byte, just after the 128 data bytes. Handing block 2 while 1 is
    // expected makes all three parts wrong at once.
    block[131] = static_cast<char>(block[131] ^ 0xFF);
    uint8_t expected = 1;
    EXPECT_FALSE(
        TXYModem::checkBlockCrc(reinterpret_cast<const uint8_t*>(block.constData()), 133, expected, 128));
    debugEnabled = false;
    setDebugSink({});
    // The check goes on after the first bad part and logs each one. The complement line shows FE,
    // the complement of 1, against FD, the complement of 2.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "bad blockNum -- expected 01 got 02");
    EXPECT_EQ(lines[1], "bad mBlockNum -- expected FE got FD");
    EXPECT_TRUE(lines[2].startsWith("bad checksum -- expected ")) << lines[2].toStdString();
}

// ---- YMODEM

TEST_F(ReceiverFixture, BatchOfOneFileWithLengthAndTime)
{
    start(TXYModem::xyYReceive);
    // A YMODEM batch opens with "C" under 9007, the wait for a header, and the progress stays
    // Running until a header arrives.
    EXPECT_EQ(last(), (Sent{9007, QByteArray("C")}));
    EXPECT_EQ(progress.result(), IProgress::Running);

    // 300 bytes, modified 1 000 000 000 s after 1970 (octal 7346545000).
    hand(headerBlock(QByteArray("data.bin\0"
                                "300 7346545000 100644",
             30)),
        9007);
    // A header is answered with ACK followed by "C" (ACKC), and the wait moves to 9008 for data
    // blocks. The file is placed in the chosen folder under the header's name.
    EXPECT_EQ(last(), (Sent{9008, ACKC}));
    EXPECT_EQ(receiver.fileName(), folder.path() + "/data.bin");
    EXPECT_EQ(progress.caption(), "Receive File from Instrument");
    EXPECT_EQ(progress.message(), receiver.fileName());
    EXPECT_EQ(progress.total(), 300);
    EXPECT_TRUE(progress.isVisible());

    const QByteArray a = pattern(128, 1), b = pattern(128, 2), c = pattern(128, 3);
    hand(crcBlock(1, a), 9008);
    // The count line uses the length from the header as its total, 128 of 300 after the first
    // block.
    EXPECT_EQ(progress.countLine(), "128 of 300 bytes received.");
    hand(crcBlock(2, b), 9008);
    hand(crcBlock(3, c), 9008);
    EXPECT_EQ(last(), (Sent{9008, ACK}));
    // Three blocks carry 384 bytes, but the count stops at the header's 300.
    EXPECT_EQ(progress.countLine(), "300 of 300 bytes received.");

    hand(QByteArray("\x04"), 9009);
    EXPECT_EQ(last(), (Sent{9008, NAK})) << "the first EOT is asked for again";
    hand(QByteArray("\x04"), 9009);
    // After the repeated EOT the answer is ACKC under 9007, asking for the next file's header, and
    // the progress finishes.
    EXPECT_EQ(last(), (Sent{9007, ACKC}));
    EXPECT_EQ(progress.result(), IProgress::Finished);
    // The last block is trimmed to the declared length: 300 − 256 = 44 of its 128 bytes are kept.
    EXPECT_EQ(contents("data.bin"), a + b + c.left(44));

    // A repeated end while the next header is awaited: ACK "C" again, nothing written.
    hand(QByteArray("\x04"), 9009);
    // An EOT repeated while a header is awaited is answered again with ACKC. The finished file
    // stays at 300 bytes.
    EXPECT_EQ(last(), (Sent{9007, ACKC}));
    EXPECT_EQ(contents("data.bin").size(), 300);

    progress.start("other", "", 5, false, "x");
    // An empty header, one with no file name, ends the batch. It is answered with a lone ACK under
    // id 0 and leaves the progress window as the test set it.
    hand(headerBlock(QByteArray()), 9007);
    EXPECT_EQ(last(), (Sent{0, ACK})) << "the empty header ends the batch with a lone ACK";
    EXPECT_EQ(progress.caption(), "other") << "no progress window for the empty header";
    EXPECT_FALSE(receiver.isActive());
}

// An end before the header's length has all come is line noise, or a sender
// that lost its way: answered as a damaged block is, never taken for the
// file's end, so a file short of its length is never kept as received.
TEST_F(ReceiverFixture, AnEndBeforeTheHeadersLengthIsNoEnd)
{
    start(TXYModem::xyYReceive);
    // The header declares 2000 bytes, and one 1024-byte block leaves 976 still owed when the EOT
    // arrives.
    hand(headerBlock(QByteArray("k.bin\0"
                                "2000",
             10)),
        9007);
    const QByteArray a = pattern(1024, 1), b = pattern(1024, 2);
    hand(crcBlock(1, a), 9008);
    endOfFile(9009);
    EXPECT_EQ(last(), (Sent{9008, NAK})) << "the sender sends again what it sent last";
    EXPECT_EQ(progress.result(), IProgress::Running);
    // contents() yields "<missing>" when no file exists. Until the declared length has arrived,
    // nothing exists under k.bin.
    EXPECT_EQ(contents("k.bin"), QByteArray("<missing>")) << "no short file under the name";
    hand(crcBlock(2, b), 9008);
    EXPECT_EQ(last(), (Sent{9008, ACK}));
    endOfFile(9009);
    EXPECT_EQ(last(), (Sent{9007, ACKC}));
    EXPECT_EQ(progress.result(), IProgress::Finished);
    // After the second block, 1024 + 976 = 2000 bytes are kept, and the rest of the second block
    // is dropped.
    EXPECT_EQ(contents("k.bin"), a + b.left(976));

    // A sender that keeps ending early fails the download, and says so.
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray("s.bin\0"
                                "2000",
             10)),
        9007);
    hand(crcBlock(1, a), 9008);
    // maxRetries + 1 early EOTs in a row are treated like as many damaged blocks, which cancels
    // the transfer and leaves no file.
    for (int i = 0; i <= TXYModem::maxRetries; ++i)
        hand(QByteArray("\x04"), 9009);
    EXPECT_EQ(last(), (Sent{9003, CANCAN}));
    EXPECT_FALSE(receiver.isActive());
    EXPECT_EQ(progress.result(), IProgress::Cancelled);
    EXPECT_EQ(contents("s.bin"), QByteArray("<missing>"));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages().front().contains(QStringLiteral("failed"))) << messages().front().toStdString();
}

TEST_F(ReceiverFixture, BatchWithoutFilesSetsTheResult)
{
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray()), 9007);
    EXPECT_EQ(last(), (Sent{0, ACK}));
    // An empty first header still moves the progress to Finished, so a caller waiting on the
    // result returns.
    EXPECT_EQ(progress.result(), IProgress::Finished) << "nobody waits forever for an empty batch";
}

// Line noise can look like an end: a lone EOT between blocks is asked for
// again, and the transfer goes on with the next block.
struct StrayEndCase {
    // Per case, startId is the command started, blockCode and endCode are the ids that blocks and
    // EOTs are handed over under, and nak and finalAnswer are the expected answers to the first
    // and second EOT.
    const char* what;
    int startId;
    int blockCode;
    int endCode;
    Sent nak;
    Sent finalAnswer;
};

class StrayEnd : public ReceiverFixture, public ::testing::WithParamInterface<StrayEndCase> { };

TEST_P(StrayEnd, DoesNotEndTheFile)
{
    const StrayEndCase& c = GetParam();
    receiver.setFileName(folder.filePath("s.bin"));
    start(c.startId);
    // A YMODEM run needs a header first. This one has no length field, so the length is unknown
    // and a single EOT cannot be checked against it.
    if (c.startId == TXYModem::xyYReceive)
        hand(headerBlock(QByteArray("s.bin\0", 6)), 9007);
    const QByteArray one = pattern(128, 1), two = pattern(128, 2);
    hand(crcBlock(1, one), c.blockCode);
    hand(QByteArray("\x04"), c.endCode);
    EXPECT_EQ(last(), c.nak) << c.what;
    EXPECT_TRUE(receiver.isFileOpen()) << c.what;
    hand(crcBlock(2, two), c.blockCode);
    EXPECT_EQ(last().bytes, ACK) << c.what;
    hand(QByteArray("\x04"), c.endCode);
    // The pair of EOTs must come with no block between them. The block in between reset the count,
    // so this EOT is again the first of a pair.
    EXPECT_EQ(last(), c.nak) << c.what << ": a block in between starts the count afresh";
    hand(QByteArray("\x04"), c.endCode);
    EXPECT_EQ(last(), c.finalAnswer) << c.what;
    EXPECT_FALSE(receiver.isFileOpen()) << c.what;
    EXPECT_EQ(contents("s.bin"), one + two) << c.what;
}

// The two protocols end differently: XMODEM with a bare ACK under id 0, YMODEM with ACKC under
// 9007 for the next header.
INSTANTIATE_TEST_SUITE_P(Ends, StrayEnd,
    ::testing::Values(StrayEndCase{"xmodem", TXYModem::xyXReceiveC, 9005, 9006, {9005, NAK}, {0, ACK}},
        StrayEndCase{"ymodem", TXYModem::xyYReceive, 9008, 9009, {9008, NAK}, {9007, ACKC}}));

// Sets the process's time zone for one test.
class TimeZoneGuard {
public:
    // The old value of TZ is kept before it is overwritten. tzset() makes the C library's
    // local-time functions take the new zone at once.
    explicit TimeZoneGuard(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneGuard()
    {
        // TZ is restored only if it was set before, and removed otherwise, so a zone that was
        // never set does not become an empty one.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneGuard(const TimeZoneGuard&) = delete;
    TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

private:
    // An empty optional means TZ was unset, which is not the same as set to an empty string.
    std::optional<std::string> old_;
};

struct FileTimeCase {
    const char* what;
    const char* octalSeconds; // counted on the instrument's clock from 1970-01-01 00:00
    QDate date;               // the wall-clock time the file shows here
    QTime time;
};

class FileTime : public ReceiverFixture, public ::testing::WithParamInterface<FileTimeCase> { };

TEST_P(FileTime, IsTheInstrumentsWallClockTime)
{
    const FileTimeCase& c = GetParam();
    // The header's seconds count the instrument's wall clock, not UTC. Read in Berlin, the file
    // should show that same wall-clock time, so the daylight saving and gap cases test the
    // conversion.
    TimeZoneGuard berlin("Europe/Berlin");
    start(TXYModem::xyYReceive);
    // The fields are "5 " followed by the case's octal seconds. The length 8 covers "t.bin", its
    // zero byte and "5 ".
    hand(headerBlock(QByteArray("t.bin\0"
                                "5 ",
                         8)
             + c.octalSeconds),
        9007);
    hand(crcBlock(1, pattern(128, 1)), 9008);
    endOfFile(9009);
    // QFileInfo::lastModified() gives local time, which is what the case's date and time are
    // compared against.
    const QDateTime stamp = QFileInfo(folder.filePath("t.bin")).lastModified();
    EXPECT_EQ(stamp.date(), c.date) << c.what;
    EXPECT_EQ(stamp.time(), c.time) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Berlin, FileTime,
    ::testing::Values(
        FileTimeCase{"summer, daylight saving time", "14067327100", QDate(2021, 7, 1), QTime(12, 0)},
        FileTimeCase{"winter", "14000251210", QDate(2021, 1, 15), QTime(8, 30)},
        // 02:30 does not exist on the day the clocks go forward: the hour after
        FileTimeCase{"spring-forward gap", "14027765050", QDate(2021, 3, 28), QTime(3, 30)}));

TEST_F(ReceiverFixture, FileNamesAreUtf8WhenValidAndLatin1Otherwise)
{
    // Bytes that form valid UTF-8 are read as UTF-8, and anything else as Latin-1, so the lone
    // byte E9 also becomes é.
    EXPECT_EQ(TXYModem::safeFileName("caf\xc3\xa9.txt"), QString::fromUtf8("caf\u00e9.txt"));
    EXPECT_EQ(TXYModem::safeFileName("caf\xe9.txt"), QString::fromUtf8("caf\u00e9.txt")) << "8-bit ANSI";
    // Only the last path component is kept, so "../λ/λ.dat" becomes "λ.dat".
    EXPECT_EQ(TXYModem::safeFileName("../\xce\xbb/\xce\xbb.dat"), QString::fromUtf8("\u03bb.dat"));
    // A control byte refuses the whole name with an empty string, even when the rest is valid
    // UTF-8.
    EXPECT_EQ(TXYModem::safeFileName("..\xc3\xa9\x01"), QString()) << "control bytes are still refused";

    start(TXYModem::xyYReceive);
    // Length 11: "café.txt" is 9 bytes in UTF-8, plus the zero byte and "3".
    hand(headerBlock(QByteArray("caf\xc3\xa9.txt\0"
                                "3",
             11)),
        9007);
    EXPECT_EQ(receiver.fileName(), folder.path() + QString::fromUtf8("/caf\u00e9.txt"));
    hand(crcBlock(1, pattern(128, 1)), 9008);
    endOfFile(9009);
    EXPECT_TRUE(QFileInfo::exists(folder.path() + QString::fromUtf8("/caf\u00e9.txt")));
}

TEST_F(ReceiverFixture, LongUtf8NameIsCutBetweenCharacters)
{
    // 63 ASCII bytes, then a two-byte letter that the 64-byte limit would split.
    const QByteArray name = QByteArray(63, 'n') + "\xc3\xa9";
    start(TXYModem::xyYReceive);
    hand(headerBlock(name
             + QByteArray("\0"
                          "3",
                 2)),
        9007);
    EXPECT_EQ(receiver.fileName(), folder.path() + "/" + QString(63, 'n'));
}

struct HeaderCase {
    const char* what;
    // fields holds the length, time and mode that follow the file name's zero byte, in that order.
    QByteArray fields; // after the name's zero byte
    bool setFileDate;
    int64_t size;
    int64_t time;
};

class HeaderFields : public ReceiverFixture, public ::testing::WithParamInterface<HeaderCase> { };

TEST_P(HeaderFields, LengthAndTimeAreRead)
{
    const HeaderCase& c = GetParam();
    // With setFileDate off, the time field is parsed past but reported as 0.
    receiver.setSetFileDate(c.setFileDate);
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray("f.txt\0", 6) + c.fields), 9007);
    ASSERT_TRUE(receiver.isFileOpen()) << c.what;
    EXPECT_EQ(receiver.fileSize(), c.size) << c.what;
    EXPECT_EQ(receiver.fileTime(), c.time) << c.what;
}

// "17" is octal, so the time is 15. A negative length is reported as 0, meaning unknown, while the
// time after it is still read.
const HeaderCase headerCases[] = {
    {"length and time", "1234 17", true, 1234, 15},
    {"length without time", "1234", true, 1234, 0},
    {"time ignored without setFileDate", "1234 17", false, 1234, 0},
    {"no length", "", true, 0, 0},
    {"negative length is unknown", "-5 17", true, 0, 15},
    {"64-bit time", "10 77777777777", true, 10, 8589934591LL},
    {"fields run to the block's end without a zero byte", QByteArray("99 ") + QByteArray(128 - 6 - 3, '7'),
        true, 99, std::numeric_limits<int64_t>::max()},
};

INSTANTIATE_TEST_SUITE_P(Header, HeaderFields, ::testing::ValuesIn(headerCases));

TEST_F(ReceiverFixture, UnknownLengthWritesWholeBlocksWithAMovingBar)
{
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray("u.bin\0", 6)), 9007);
    // With no length known, the bar's total is set to 1024.
    EXPECT_EQ(progress.total(), 1024);
    hand(crcBlock(1, pattern(1024, 1)), 9008);
    // After block 1 the expected block is 2, so the bar shows 2 of 8 eighths of 1024, which is
    // 256.
    EXPECT_EQ(progress.done(), 2 * 128) << "bar at (expected block % 8) eighths";
    endOfFile(9009);
    // With no length to trim to, each block is written whole, all 1024 bytes.
    EXPECT_EQ(contents("u.bin"), pattern(1024, 1));
}

TEST_F(ReceiverFixture, HeaderNameWithoutZeroByteIsCutAt64Bytes)
{
    start(TXYModem::xyYReceive);
    // When no zero byte ends the name within the block, the name is cut at 64 bytes and there are
    // no length fields, so the size is 0.
    hand(headerBlock(QByteArray(128, 'n')), 9007);
    EXPECT_EQ(receiver.fileName(), folder.path() + "/" + QString(64, 'n'));
    EXPECT_EQ(receiver.fileSize(), 0);
}

TEST_F(ReceiverFixture, FileNamesStayInsideTheChosenFolder)
{
    // Both '/' and '\' separate path parts, and only the last part is kept.
    EXPECT_EQ(TXYModem::safeFileName("../../etc/passwd"), "passwd");
    EXPECT_EQ(TXYModem::safeFileName("C:\\DATA\\CAL.TXT"), "CAL.TXT");
    EXPECT_EQ(TXYModem::safeFileName("/abs/name.dat"), "name.dat");
    // "." and "..", names that end in a separator or with a ".." part, and names with control
    // bytes such as TAB or DEL are all refused with an empty string.
    for (const char* refused : {"..", ".", "dir/", "a/..", "bad\x01name", "tab\tname", "del\x7f"})
        EXPECT_EQ(TXYModem::safeFileName(refused), QString()) << refused;

    start(TXYModem::xyYReceive);
    // Length 15: "../escape.txt" is 13 bytes, plus the zero byte and "5".
    hand(headerBlock(QByteArray("../escape.txt\0"
                                "5",
             15)),
        9007);
    EXPECT_EQ(receiver.fileName(), folder.path() + "/escape.txt");
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder.path() + "/../escape.txt").absoluteFilePath()));
}

TEST_F(ReceiverFixture, RefusedNameCancelsTheBatch)
{
    start(TXYModem::xyYReceive);
    // Length 4: "..", its zero byte, and "5".
    hand(headerBlock(QByteArray("..\0"
                                "5",
             4)),
        9007);
    // A refused name cancels the batch rather than asking for the header again. Nothing is created
    // in the folder.
    EXPECT_EQ(last(), (Sent{9003, CANCAN}));
    EXPECT_FALSE(receiver.isFileOpen());
    EXPECT_EQ(progress.result(), IProgress::Cancelled);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

TEST_F(ReceiverFixture, BadHeaderIsAnsweredWithNakC)
{
    start(TXYModem::xyYReceive);
    QByteArray header = headerBlock(QByteArray("f\0", 2));
    // Offset 10 falls inside the header's data, so the CRC no longer matches.
    header[10] = 'x';
    hand(header, 9007);
    // A bad header and a header time-out are both answered with NAK then "C" under 9007. Each
    // counts toward retries, which makes 2.
    EXPECT_EQ(last(), (Sent{9007, NAKC}));
    timeOut(-9007);
    EXPECT_EQ(last(), (Sent{9007, NAKC}));
    EXPECT_EQ(receiver.retries(), 2);
}

TEST_F(ReceiverFixture, CancelInTheProgressWindowTakesEffectAtTheNextBlock)
{
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray("f.bin\0"
                                "1000",
             10)),
        9007);
    hand(crcBlock(1, pattern(128, 1)), 9008);
    // A cancel in the progress window is acted on when the next block arrives. That block is
    // answered with CAN CAN instead of ACK, and the partial file is removed.
    progress.cancel();
    hand(crcBlock(2, pattern(128, 2)), 9008);
    EXPECT_EQ(last(), (Sent{9003, CANCAN}));
    EXPECT_FALSE(receiver.isFileOpen());
    EXPECT_EQ(messages().back(), "Download of " + folder.path() + "/f.bin cancelled.");
    // Nothing of the part received stays, under the name or beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

// The progress serves events as each block is written: a cancel given there
// (the user's Stop) has told the sender, and the block in hand is not
// acknowledged after the CAN CAN, or the instrument would read the ACK as
// the start of its next command line.
TEST_F(ReceiverFixture, ACancelServedWhileABlockIsWrittenIsTheLastThingSent)
{
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray("f.bin\0"
                                "1000",
             10)),
        9007);
    // The zero-delay timer fires inside the event processing that runs while block 1 is written.
    // So the cancel arrives in the middle of handling that block.
    QTimer::singleShot(0, [this] { receiver.cancel(); });
    hand(crcBlock(1, pattern(128, 1)), 9008);
    // The CAN CAN is the last thing sent. No ACK for the block in hand follows it.
    EXPECT_EQ(last(), (Sent{9003, CANCAN}));
    EXPECT_FALSE(receiver.isActive());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

// A repeat of the block answered last: the first after an ACK may have
// crossed that ACK on the line and gets no answer of its own (the wait for the
// next block is queued, nothing is written); a second in a row proves the
// answer lost and gets it again (ACK "C" for the header, ACK for a data
// block); one after a NAK is the block asked for and is answered at once.
// Nothing of a repeat is written to the file.
struct RepeatRow {
    const char* what;
    // afterData repeats block 1, and otherwise the header is repeated. afterTimeOut first answers
    // a time-out with NAK. repeats is how often the repeat is handed over.
    bool afterData; // the repeat is of block 1, else of the header
    bool afterTimeOut;
    int repeats;
    std::vector<Sent> answers; // to the repeats, then to block 2 (or 1)
};

class YModemRepeat : public ReceiverFixture, public ::testing::WithParamInterface<RepeatRow> { };

TEST_P(YModemRepeat, IsAnsweredOnlyWhenTheAnswerWasMissed)
{
    const RepeatRow& row = GetParam();
    const QByteArray header = headerBlock(QByteArray("r.bin\0"
                                                     "256",
        9));
    const QByteArray one = pattern(128, 1), two = pattern(128, 2);
    start(TXYModem::xyYReceive);
    hand(header, 9007);
    ASSERT_EQ(last(), (Sent{9008, ACKC}));
    if (row.afterData) {
        hand(crcBlock(1, one), 9008);
        ASSERT_EQ(last(), (Sent{9008, ACK}));
    }
    if (row.afterTimeOut) {
        timeOut(-9008);
        ASSERT_EQ(last(), (Sent{9008, NAK}));
    }
    // Only what is sent after this point is compared: the answers to the repeats and to the
    // following new block.
    const std::size_t before = link.sent.size();
    for (int i = 0; i < row.repeats; ++i)
        hand(row.afterData ? crcBlock(1, one) : header, 9008);
    hand(row.afterData ? crcBlock(2, two) : crcBlock(1, one), 9008);
    EXPECT_EQ(std::vector<Sent>(link.sent.begin() + static_cast<std::ptrdiff_t>(before), link.sent.end()),
        row.answers)
        << row.what;
    // The count shows that repeats wrote nothing. It reflects only the real blocks: two after
    // block 1 (256 bytes), one in the header rows (128 bytes).
    EXPECT_EQ(
        progress.countLine(), row.afterData ? "256 of 256 bytes received." : "128 of 256 bytes received.")
        << row.what;
    EXPECT_TRUE(messages().empty()) << row.what;
}

// A record with empty bytes under 9008 shows the next wait queued with nothing written to the
// line.
const Sent waitsSilently{9008, QByteArray()};

// The answers follow a pattern. A first repeat gets no answer, and a second in a row gets the
// answer again, after which the count starts over. In the three-repeat row this gives silent,
// ACKC, then silent. After a NAK the first repeat is answered at once.
INSTANTIATE_TEST_SUITE_P(Rows, YModemRepeat,
    ::testing::Values(RepeatRow{"header repeated once", false, false, 1, {waitsSilently, {9008, ACK}}},
        RepeatRow{"header repeated twice", false, false, 2, {waitsSilently, {9008, ACKC}, {9008, ACK}}},
        RepeatRow{"header repeated three times", false, false, 3,
            {waitsSilently, {9008, ACKC}, waitsSilently, {9008, ACK}}},
        RepeatRow{"header repeated after a NAK", false, true, 1, {{9008, ACKC}, {9008, ACK}}},
        RepeatRow{"block repeated once", true, false, 1, {waitsSilently, {9008, ACK}}},
        RepeatRow{"block repeated twice", true, false, 2, {waitsSilently, {9008, ACK}, {9008, ACK}}},
        RepeatRow{"block repeated after a NAK", true, true, 1, {{9008, ACK}, {9008, ACK}}}));

TEST_F(ReceiverFixture, DataTimeOutsRetryWithNak)
{
    start(TXYModem::xyYReceive);
    hand(headerBlock(QByteArray("f.bin\0"
                                "10",
             8)),
        9007);
    timeOut(-9008);
    // A time-out while a data block is awaited is answered with NAK under 9008. The good block
    // that follows resets retries to 0.
    EXPECT_EQ(last(), (Sent{9008, NAK}));
    hand(crcBlock(1, pattern(128, 1)), 9008);
    EXPECT_EQ(last(), (Sent{9008, ACK}));
    EXPECT_EQ(receiver.retries(), 0);
}

// Eleven failures in a row end a download on every road, and the user
// hears that it failed and why, never that it was cancelled: the file it was
// receiving by name, or, between the files of a batch, none.
TEST_F(ReceiverFixture, ADownloadThatFailsSaysSoAndWhy)
{
    const QString stopped = QStringLiteral(" failed: the instrument stopped sending.");
    const QString damaged = QStringLiteral(" failed: the blocks kept arriving damaged or out of order.");
    const QString named = "Download of " + folder.filePath("f.bin");
    const QString unnamed = QStringLiteral("Download from the instrument");
    QByteArray badBlock = crcBlock(1, pattern(128, 1));
    // Offset 10 is inside the data of both the block and the header, so each fails its CRC while
    // keeping its number.
    badBlock[10] = static_cast<char>(badBlock[10] ^ 1);
    QByteArray badHeader = headerBlock("f.bin");
    badHeader[10] = static_cast<char>(badHeader[10] ^ 1);
    struct Case {
        const char* what;
        int start;        // the receive started
        bool header;      // a header of f.bin first
        // An empty block means the case is driven by time-outs under `code`, otherwise by handing
        // over that damaged block.
        QByteArray block; // handed over eleven times; empty: time-outs
        int code;         // of those hand-overs
        QString text;
    };
    const Case cases[] = {
        {"XMODEM time-outs", TXYModem::xyXReceiveC, false, {}, -TXYModem::xyXReceiveC, named + stopped},
        {"XMODEM damaged blocks", TXYModem::xyXReceiveC, false, badBlock, TXYModem::xyXReceiveC,
            named + damaged},
        {"checksum blocks out of order", TXYModem::xyXReceive, false, checksumBlock(3, pattern(128, 3)),
            TXYModem::xyXReceive, named + damaged},
        {"no YMODEM header", TXYModem::xyYReceive, false, {}, -TXYModem::xyYReceive, unnamed + stopped},
        {"damaged YMODEM headers", TXYModem::xyYReceive, false, badHeader, TXYModem::xyYReceive,
            unnamed + damaged},
        {"YMODEM data time-outs", TXYModem::xyYReceive, true, {}, -TXYModem::xyYAck, named + stopped},
        {"damaged YMODEM data", TXYModem::xyYReceive, true, badBlock, TXYModem::xyYAck, named + damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = dialogs.messages().size();
        receiver.setFileName(folder.filePath("f.bin"));
        start(c.start);
        if (c.header)
            hand(headerBlock(QByteArray("f.bin\0"
                                        "1000",
                     10)),
                TXYModem::xyYReceive);
        // maxRetries + 1 failures in a row end the download.
        for (int i = 0; i <= TXYModem::maxRetries; ++i) {
            if (c.block.isEmpty())
                timeOut(c.code);
            else
                hand(c.block, c.code);
        }
        EXPECT_EQ(last(), (Sent{TXYModem::xyCancel, CANCAN}));
        EXPECT_FALSE(receiver.isActive());
        ASSERT_EQ(dialogs.messages().size(), before + 1);
        EXPECT_EQ(dialogs.messages().back().text, c.text);
        EXPECT_EQ(dialogs.messages().back().icon, MessageIcon::Error);
        // Whatever the way it failed, no partial file is left in the folder.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList()) << "no part is left";
    }
}

TEST_F(ReceiverFixture, SelectingTheTargetGoesThroughTheDialogs)
{
    receiver.setFileName("/data/run/old.bin");
    dialogs.answerSave("/data/run/new.bin");
    // The save dialog opens in the folder of the previous file name with an empty name, and the
    // chosen path replaces the file name.
    EXPECT_TRUE(receiver.selectFile());
    EXPECT_EQ(receiver.fileName(), "/data/run/new.bin");
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].initialDir, "/data/run");
    EXPECT_TRUE(dialogs.fileRequests()[0].fileName.isEmpty());

    dialogs.answerFolder("/data/out");
    EXPECT_TRUE(receiver.selectDirectory());
    EXPECT_EQ(receiver.directory(), "/data/out");
    EXPECT_EQ(dialogs.folderCaptions(), QStringList{"Save to Directory..."});
    // An empty answer from the folder dialog returns false and keeps the previous directory.
    dialogs.answerFolder("");
    EXPECT_FALSE(receiver.selectDirectory());
    EXPECT_EQ(receiver.directory(), "/data/out");
}

TEST(ReceiverCommands, TableOfCommands)
{
    FakeLink link;
    TXYModem receiver(&link);
    // The receiver owns ids 9000 to 9009, and ownsCommandId accepts the last of them.
    EXPECT_EQ(receiver.getFirstCommandId(), 9000);
    EXPECT_EQ(receiver.getLastCommandId(), 9009);
    EXPECT_TRUE(receiver.ownsCommandId(9009));
    struct Row {
        int id;
        const char* name;
        QByteArray bytes;
        uint8_t flags;
        int timeout;
        int patterns;
    };
    // Per id, the row gives the expected name, the bytes sent, the flags, the time-out in ms and
    // the number of reply patterns. A time-out of 0 and no patterns mark commands that wait for no
    // reply.
    const Row rows[] = {
        {9001, "xyCmdSelectFile", {}, 4, 0, 0},
        {9002, "xyCmdSelectDir", {}, 4, 0, 0},
        {9003, "xyCmdCancel", CANCAN, 5, 0, 0},
        {9004, "xyCmdXReceive", NAK, 1, 10000, 2},
        {9005, "xyCmdXReceiveC", "C", 1, 3000, 3},
        {9007, "xyCmdYReceive", "C", 1, 3000, 3},
        {9008, "xyCmdYAck", ACK, 1, 3000, 3},
    };
    for (const Row& r : rows) {
        TCommand* c = receiver.command(r.id);
        ASSERT_NE(c, nullptr) << r.id;
        EXPECT_EQ(c->name(), r.name);
        EXPECT_EQ(c->bytes(), r.bytes) << r.id;
        EXPECT_EQ(c->flags(), r.flags) << r.id;
        EXPECT_EQ(c->timeout(), r.timeout) << r.id;
        EXPECT_EQ(c->patterns() ? c->patterns()->count() : 0, r.patterns) << r.id;
    }
    int number = 0, length = 5;
    // For the XMODEM receive command, buildCommand returns no bytes and sets length from 5 to 0.
    EXPECT_TRUE(receiver.buildCommand(receiver.command(9004), "", "", &number, &length).isEmpty());
    EXPECT_EQ(length, 0);
}

} // namespace
} // namespace lumora
