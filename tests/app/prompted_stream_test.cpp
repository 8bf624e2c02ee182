// The whole program reading the instrument's prompted stream at its real pace
// (9600 baud) through line noise: every "?" that ends a frame gets one answer
// and nothing else on the line gets one, every frame the instrument counts
// delivered is stored, none twice, and the next Acquire arrives whole.
#include "RoadFixture.h"

#include "nereon/NereonData.h"
#include "nereon/NereonSettings.h"

#include <QElapsedTimer>

#include <set>
#include <utility>

using namespace lumora;
using namespace lumora::test;

namespace {

// Two channels, three samples: six frames of 16 pixels, 150 bytes each.
constexpr int samples = 3;
constexpr int frames = 2 * samples;
constexpr int valuesStart = 116; // the channel header's size
constexpr int frameBytes = valuesStart + 16 * 2 + 2;

struct Noise {
    const char* name;
    int strayBefore = 0; // transmission a stray "?" goes ahead of
    int lostIn = 0;      // transmission that loses a byte
    int lostAt = 0;      // and where
    int corruptEvery = 0;
    int cut = 0; // transmission that stops half-way
};

void PrintTo(const Noise& noise, std::ostream* os)
{
    *os << noise.name;
}

class PromptedStreamRoad : public RoadFixture, public ::testing::WithParamInterface<Noise> {
protected:
    // No record of any channel stored twice.
    static bool eachRecordOnce()
    {
        for (int i = 0; dataCollection && i < dataCollection->count(); ++i) {
            const TDataSet* set = dataCollection->at(i);
            std::set<double> times;
            for (int r = 0; r < set->getCount(); ++r)
                times.insert(static_cast<const TNXRecord*>(set->getRawRecord(r))->time);
            if (int(times.size()) != set->getCount())
                return false;
        }
        return true;
    }

    // The run ended by itself, every prompt got one answer, and every frame
    // the instrument counted delivered was stored once.
    void expectInStep(int delivered)
    {
        EXPECT_EQ(nereon.stops(), 0) << "the run ended without a Stop";
        EXPECT_TRUE(waitUntil([this] { return nereon.atPrompt(); }, 3000))
            << "the instrument is at its prompt";
        EXPECT_EQ(nereon.acks() + nereon.naks(), nereon.framesSent()) << "one answer for each prompt";
        EXPECT_EQ(nereon.acks(), delivered) << "every frame came through";
        EXPECT_EQ(recordsStored(), nereon.acks()) << "stored what the instrument counted delivered";
        EXPECT_TRUE(eachRecordOnce());
    }
};

TEST_P(PromptedStreamRoad, EveryPromptGetsOneAnswerAndEveryDeliveredFrameIsStored)
{
    const Noise& noise = GetParam();
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    device->acquisitionSettings->logParamsSampleCount = samples;
    nereon.setPace(9600);
    if (noise.strayBefore > 0)
        nereon.strayBeforeFrame(noise.strayBefore, "?");
    if (noise.lostIn > 0)
        nereon.loseByteOfFrame(noise.lostIn, noise.lostAt);
    nereon.corruptEvery(noise.corruptEvery);
    nereon.truncateFrame(noise.cut);

    watchTerminal(*device);
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    const QByteArray acquire = nereon.lastAcquire();
    ASSERT_TRUE(acquire.startsWith("Acquire")) << acquire.toStdString();
    expectInStep(frames);
    // Only a damaged frame is refused (and sent again): a stray "?" is no prompt.
    const bool damaged
        = (noise.lostIn > 0 && noise.lostAt < frameBytes) || noise.corruptEvery > 0 || noise.cut > 0;
    EXPECT_EQ(nereon.naks() > 0, damaged) << nereon.naks();

    // The next Acquire reaches the instrument whole, and its run is as clean.
    nereon.corruptEvery(0);
    const int sentBefore = nereon.framesSent();
    ASSERT_TRUE(promptShown());
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_GT(nereon.framesSent(), sentBefore) << "the instrument took the next Acquire";
    EXPECT_EQ(nereon.lastAcquire(), acquire);
    expectInStep(2 * frames);
}

INSTANTIATE_TEST_SUITE_P(LineNoise, PromptedStreamRoad,
    ::testing::Values(Noise{"StrayPromptBetweenFrames", 3}, Noise{"StrayPromptAndBadCrcs", 3, 0, 0, 3},
        Noise{"ByteLostInValues", 0, 2, valuesStart + 5},
        Noise{"ByteLostInValuesAndBadCrcs", 3, 2, valuesStart + 5, 3},
        Noise{"ByteLostInChannelHeader", 0, 2, 10}, Noise{"ChannelHeaderMarkerLost", 0, 2, 0},
        Noise{"FrameCutShort", 0, 0, 0, 0, 2}, Noise{"PromptLost", 0, 2, frameBytes}),
    [](const ::testing::TestParamInfo<Noise>& info) { return std::string(info.param.name); });

using PromptedStreamStop = RoadFixture;

// A Stop while a frame waits for its answer (its count took the "?" after a
// byte lost in its header) leaves that frame unanswered, and the next run
// starts clean: its Acquire arrives whole and each of its prompts gets one
// answer.
TEST_F(PromptedStreamStop, AStopWhileAFrameAwaitsItsAnswerLeavesTheNextRunClean)
{
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    device->acquisitionSettings->logParamsSampleCount = samples;
    nereon.setPace(9600);
    nereon.loseByteOfFrame(2, 10);
    watchTerminal(*device);
    clickIcon(*device);
    bool stopped = false;
    QElapsedTimer sent;
    when([&] { return nereon.framesSent() >= 2; },
        [&] {
            sent.start();
            // Its 149 bytes and its "?" are out; the program waits for more.
            when([&] { return sent.elapsed() > 400; },
                [&] {
                    stopped = true;
                    desktop().Desktop_StopCollect->trigger();
                });
        });
    ASSERT_TRUE(acquireOnce(*device));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(nereon.stops(), 1);
    EXPECT_EQ(nereon.acks(), 1);
    EXPECT_EQ(nereon.naks(), 0) << "the stopped frame got no answer";
    EXPECT_EQ(recordsStored(), 1);

    const int sentBefore = nereon.framesSent();
    ASSERT_TRUE(promptShown());
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_TRUE(nereon.lastAcquire().startsWith("Acquire")) << nereon.lastAcquire().toStdString();
    EXPECT_EQ(nereon.framesSent(), sentBefore + frames);
    EXPECT_EQ(nereon.stops(), 1) << "the next run ended by itself";
    EXPECT_TRUE(waitUntil([this] { return nereon.atPrompt(); }, 3000));
    EXPECT_EQ(nereon.acks(), 1 + frames);
    EXPECT_EQ(nereon.naks(), 0);
    EXPECT_EQ(recordsStored(), nereon.acks());
}

// A Stop while a frame of the run is still arriving, at points through it
// (its channel header, its values, its last bytes, its "?"): the run ends,
// every frame the instrument counted delivered is stored, and the next Acquire reaches the instrument whole,
// with no late answer to the stopped frame ahead of it.
class PromptedStreamStopMidFrame : public RoadFixture, public ::testing::WithParamInterface<int> { };

TEST_P(PromptedStreamStopMidFrame, TheRunEndsWithWhatWasDeliveredAndTheNextAcquireIsWhole)
{
    const int intoFrame = GetParam(); // ms after the frame's first byte left the instrument
    TNereon* device = startConnected();
    ASSERT_NE(device, nullptr);
    device->acquisitionSettings->logParamsSampleCount = samples;
    nereon.setPace(9600);
    watchTerminal(*device);
    clickIcon(*device);
    bool stopped = false;
    QElapsedTimer sent;
    when([&] { return nereon.framesSent() >= 3; },
        [&] {
            sent.start();
            when([&] { return sent.elapsed() >= intoFrame; },
                [&] {
                    stopped = true;
                    desktop().Desktop_StopCollect->trigger();
                });
        });
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_LT(took.elapsed(), 8000) << "the Stop ended the run";
    ASSERT_TRUE(stopped);
    EXPECT_EQ(nereon.stops(), 1);
    EXPECT_TRUE(waitUntil([this] { return nereon.atPrompt(); }, 3000));
    EXPECT_EQ(nereon.naks(), 0);
    EXPECT_GE(nereon.acks(), 2);
    // Every frame the instrument counted delivered is stored; the stopped
    // frame too where it still came whole (its CRC good), never more.
    const int stored = recordsStored();
    EXPECT_GE(stored, nereon.acks()) << "stored what the instrument counted delivered";
    EXPECT_LE(stored, nereon.framesSent()) << "nothing stored that the instrument did not send";
    const int sentBefore = nereon.framesSent();
    const int acksBefore = nereon.acks();

    ASSERT_TRUE(promptShown());
    clickIcon(*device);
    ASSERT_TRUE(acquireOnce(*device));
    EXPECT_EQ(nereon.framesSent(), sentBefore + frames) << "the instrument took the next Acquire";
    EXPECT_TRUE(waitUntil([this] { return nereon.atPrompt(); }, 3000));
    EXPECT_EQ(nereon.stops(), 1) << "the next run ended by itself";
    EXPECT_EQ(nereon.acks(), acksBefore + frames);
    EXPECT_EQ(nereon.naks(), 0);
    EXPECT_EQ(recordsStored(), stored + frames) << "the next run's frames, each once";
    // Between the Stop and the next Acquire the instrument heard nothing
    // but line ends: no late answer to the stopped frame.
    const QByteArray heard = sim.received();
    const qsizetype stop = heard.lastIndexOf('\x03');
    ASSERT_GE(stop, 0);
    const QByteArray after = heard.mid(stop + 1);
    const qsizetype acquire = after.indexOf("Acquire");
    ASSERT_GE(acquire, 0);
    EXPECT_EQ(QByteArray(after.left(acquire)).replace('\r', QByteArray()), QByteArray())
        << "ahead of the Acquire: " << after.left(acquire).toPercentEncoding().toStdString();
    QStringList acquires;
    for (const QString& line : sim.commandLines())
        if (line.contains(QStringLiteral("Acquire")))
            acquires << line;
    ASSERT_EQ(acquires.size(), 2) << qPrintable(acquires.join(QStringLiteral(" | ")));
    EXPECT_EQ(acquires[1], acquires[0]) << "the next Acquire as the first one";
    EXPECT_EQ(QString::fromLatin1(nereon.lastAcquire()), acquires[0]);
}

// A 150-byte frame takes about 156 ms at 9600 baud, its "?" 1 ms more.
INSTANTIATE_TEST_SUITE_P(AtPace, PromptedStreamStopMidFrame, ::testing::Values(10, 60, 120, 150, 157),
    [](const ::testing::TestParamInfo<int>& info) { return "At" + std::to_string(info.param) + "ms"; });

} // namespace
