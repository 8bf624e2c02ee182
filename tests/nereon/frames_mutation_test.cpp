// A small, bounded stand-in for the fuzzers: a few thousand mutated frames,
// lines and replay pieces fed to the parser (run it under AddressSanitizer).
// Mutations must never crash or store a record that is not whole; intact
// pieces must still be stored.
#include "NereonFeed.h"
#include "support/NereonSimulator.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

// One chunk of input and the code it is handed to the parser under, as if a pattern had matched
// it; a mutated code sends unchanged bytes down another parser path.
struct Piece {
    QByteArray bytes;
    int code;
};

// Builds the pieces of one simulated sample on a channel. With crc the CRC frame is cut at byte
// 116 into a channel-header piece and the rest, then a "?" prompt; without it, four pieces: data
// line, channel line, bare sample header and value block.
std::vector<Piece> binarySample(int channel, int sample, int process, bool crc)
{
    NereonSimulator::Sample s;
    s.channel = channel;
    s.sampleIndex = sample;
    s.pixels = 40;
    s.process = process;
    // Process 0 or 1 sends 16-bit values, any higher level floats: process 3, as channel B gets in
    // seedStream, gives nxBlockFloat.
    const int blockCode = process <= 1 ? nxBlock16 : nxBlockFloat;
    if (crc) {
        const QByteArray frame = NereonSimulator::binaryCrcFrame(s);
        return {{frame.left(116), nxChannelHeader}, {frame.mid(116), blockCode}, {"?", nxPrompt}};
    }
    // A bare sample header follows the data line and channel line that name its channel.
    return {{"NX4,NX0042\r", nxDataLine3},
        {"Channel " + QByteArray::number(channel + 1) + " Ed counts\r", nxChannelLine},
        {NereonSimulator::sampleHeaderFrame(s), nxSampleHeader},
        {NereonSimulator::valueBlock(s, false, 0), blockCode}};
}

std::vector<Piece> asciiSample(int channel, int sample)
{
    NereonSimulator::Sample s;
    s.channel = channel;
    s.sampleIndex = sample;
    s.pixels = 20;
    // The simulated ASCII sample must split on '\n' into at least four lines; the pieces are taken
    // from the first four.
    const QList<QByteArray> lines = NereonSimulator::asciiSample(s).split('\n');
    // As the patterns cut them: the numeric header ends at its last comma.
    return {{lines[0], nxDataLine3}, {lines[1], nxChannelLine}, {lines[2].chopped(1), nxNumericHeader},
        {lines[3], nxGetText}};
}

// A replay of a .DAT file: one normal block with two data lines, then a transposed block of
// channel G whose rows hold two record columns, so two records each.
std::vector<Piece> replayPieces()
{
    std::vector<Piece> out = {{"[Header]\r", idReadDatFile}};
    for (const char* line : {"Serial=NX0042\r", "Channel=F\r", "Time Format=1970\r", "Process=0\r",
             "Wavelengths=4\r", "[ColumnHeadings]\r"})
        out.push_back({line, idReadDatFile});
    out.push_back(
        {"Time,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime,400,401,402,403\r", idReadDatChannels});
    out.push_back({"[Data]\r", idReadDatData});
    // Twelve fields, one for each of the twelve column headings above.
    out.push_back({"1700000000,1,2,3,1,0,0,64,5,6,7,8\r", nxGetDatText});
    out.push_back({"1700000001,1,2,3,1,0,0,64,9,10,11,12\r", nxGetDatText});
    out.push_back({"[Header]\r", idReadDatFile});
    for (const char* line :
        {"Serial=NX0042\r", "Channel=G\r", "Wavelengths=2\r", "\r", "[Transposed Data]\r"})
        out.push_back({line, idReadDatFile});
    for (const char* row : {"Time,1,2\r", "Temperature,1,2\r", "Voltage,1,2\r", "Depth,1,2\r",
             "Averaged,1,1\r", "Do,0,0\r", "Dt,0,0\r", "IntTime,64,64\r", "400,1,2\r", "401,3,4\r"})
        out.push_back({row, nxGetTransposed});
    return out;
}

// Order matters because parser state carries from piece to piece: samples 0 and 1 each give a CRC
// frame for A then C's ASCII sample, then B's frame and D's, before E's bare sample and the
// replay.
std::vector<Piece> seedStream()
{
    std::vector<Piece> out;
    // Channels A (16-bit) and B (floats) in CRC frames, C and D in ASCII, E bare binary.
    for (int sample = 0; sample < 2; ++sample)
        for (int channel = 0; channel < 2; ++channel) {
            for (const auto& p : binarySample(channel, sample, channel == 0 ? 0 : 3, true))
                out.push_back(p);
            for (const auto& p : asciiSample(channel + 2, sample))
                out.push_back(p);
        }
    for (const auto& p : binarySample(4, 0, 0, false))
        out.push_back(p);
    for (const auto& p : replayPieces())
        out.push_back(p);
    return out;
}

void feedAll(NereonFeed& feed, const std::vector<Piece>& stream)
{
    // Every piece is passed in order to one feed, so a mutated piece can disturb how the pieces
    // after it are read.
    for (const Piece& p : stream)
        feed.piece(reinterpret_cast<const uint8_t*>(p.bytes.constData()), int(p.bytes.size()), p.code);
}

class FramesMutation : public ::testing::Test {
protected:
    ScriptedDialogs dialogs;
    // Declared after dialogs, so it is destroyed first, while the dialogs object it holds still
    // exists.
    DialogsGuard guard{dialogs};
};

TEST_F(FramesMutation, IntactStreamStoresEveryRecord)
{
    NereonFeed feed;
    feedAll(feed, seedStream());
    // 4 CRC frames, 4 ASCII samples, 1 bare binary sample, 2 data lines, 2 transposed records.
    EXPECT_EQ(feed.storedCount(), 13);
    EXPECT_EQ(feed.device->badFrames, 0);
    EXPECT_TRUE(feed.recordsAreWhole());
}

TEST_F(FramesMutation, MutatedStreamsNeverStoreBrokenRecords)
{
    // A fixed seed makes every round repeatable; a failure reports the round to replay.
    std::mt19937 random(20261214);
    const std::vector<Piece> seed = seedStream();
    // Gives 0 to n-1; std::max turns n = 0 into a modulo by 1, so an empty piece yields 0 instead
    // of dividing by zero.
    const auto pick = [&](int n) { return int(random() % uint32_t(std::max(n, 1))); };
    const int codes = int(std::size(NereonFeed::frameCodes));
    for (int round = 0; round < 3000; ++round) {
        std::vector<Piece> stream = seed;
        // One to four mutations, each on a fresh copy of the seed, so rounds never build on each
        // other.
        const int mutations = 1 + pick(4);
        for (int m = 0; m < mutations; ++m) {
            Piece& p = stream[size_t(pick(int(stream.size())))];
            switch (pick(7)) {
            case 0: // flip bytes
                // k counts down from pick(4) to 0, so one to four bytes change; an empty piece is
                // left alone.
                for (int k = pick(4); k >= 0 && !p.bytes.isEmpty(); --k)
                    p.bytes[pick(int(p.bytes.size()))] = char(random());
                break;
            case 1:
                // A new length below the old one, possibly zero.
                p.bytes.truncate(pick(int(p.bytes.size())));
                break;
            case 2:
                // One to 300 copies of a single random byte.
                p.bytes.append(QByteArray(1 + pick(300), char(random())));
                break;
            case 3:
                p.code = NereonFeed::frameCodes[pick(codes)];
                break;
            case 4: // a header field set to an extreme (counts, lengths)
                // Only pieces long enough to reach bytes 110 to 115, such as the 116-byte CRC
                // headers; one of those bytes becomes 0xFF.
                if (p.bytes.size() >= 116) {
                    const int at = 110 + pick(6);
                    p.bytes[at] = char(0xFF);
                }
                break;
            case 5:
                // Inserts a copy of the chosen piece at a random place, so a frame can arrive
                // twice.
                stream.insert(stream.begin() + pick(int(stream.size())), p);
                break;
            default:
                stream.erase(stream.begin() + pick(int(stream.size())));
                break;
            }
        }
        NereonFeed feed;
        feedAll(feed, stream);
        // Only wholeness is checked: a mutation may rightly cost records, so no count is expected.
        ASSERT_TRUE(feed.recordsAreWhole()) << "round " << round;
    }
}

TEST_F(FramesMutation, RandomBytesThroughTheFuzzEntry)
{
    std::mt19937 random(7);
    for (int round = 0; round < 1000; ++round) {
        // Zero to 599 random bytes per round.
        std::vector<uint8_t> data(size_t(random() % 600));
        for (uint8_t& b : data)
            b = uint8_t(random());
        NereonFeed feed;
        // Odd rounds read the bytes with the frame codes, even rounds with the replay codes.
        if (round % 2)
            feed.pieces(data.data(), data.size(), NereonFeed::frameCodes);
        else
            feed.pieces(data.data(), data.size(), NereonFeed::replayCodes);
        ASSERT_TRUE(feed.recordsAreWhole()) << "round " << round;
    }
}

} // namespace
