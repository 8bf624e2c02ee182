// Replays give the records live acquisition gave: a raw capture of a live
// run, binary and ASCII output files, and the .DAT and .DTT files our own
// writers made of the live sets, each read back through a file port.
#include "NereonFixture.h"

#include "base/Global.h"

#include <QDir>
#include <QFile>

#include <functional>

using namespace lumora;
using namespace lumora::test;

namespace {

// One record's fields, compared between a replay and the live run; values holds pointCount
// samples.
struct Snapshot {
    char channel;
    double time;
    float temperature;
    float depth;
    uint32_t intTime;
    std::vector<float> values;
};

class NereonReplay : public NereonOnSimulator {
protected:
    // The records of every set whose source is `source`, by channel then order.
    std::vector<Snapshot> recordsOf(const QString& source) const
    {
        // Channel is the outer loop, so records come out grouped by channel whatever the order of
        // the sets. Only channel indices 0 to 3 are scanned.
        std::vector<Snapshot> out;
        for (int channel = 0; channel < 4; ++channel)
            for (TDataSet* set : *dataCollection) {
                if (set->getSource() != source || set->getChannelIndex() != channel)
                    continue;
                for (int i = 0; i < set->getCount(); ++i) {
                    // Copies the processed record of each set, not the raw one.
                    auto* r = static_cast<const TNXRecord*>(set->getProcessedRecord(i));
                    out.push_back({r->channel, r->time, r->temperature, r->depth, r->intTime,
                        std::vector<float>(r->values, r->values + r->pointCount)});
                }
            }
        return out;
    }

    // Sizes are checked first: ASSERT_EQ returns on a mismatch, so the loop never indexes past the
    // shorter vector. Time is compared within timeTolerance, and temperature and depth within
    // EXPECT_FLOAT_EQ's few ULPs. Channel, integration time and every value are compared exactly.
    static void expectSame(
        const std::vector<Snapshot>& replayed, const std::vector<Snapshot>& live, double timeTolerance)
    {
        ASSERT_EQ(replayed.size(), live.size());
        for (size_t i = 0; i < live.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(replayed[i].channel, live[i].channel);
            EXPECT_NEAR(replayed[i].time, live[i].time, timeTolerance);
            EXPECT_FLOAT_EQ(replayed[i].temperature, live[i].temperature);
            EXPECT_FLOAT_EQ(replayed[i].depth, live[i].depth);
            EXPECT_EQ(replayed[i].intTime, live[i].intTime);
            EXPECT_EQ(replayed[i].values, live[i].values);
        }
    }

    // Two channels, three samples each, live.
    std::vector<Snapshot> acquireLive()
    {
        // A failed acquisition gives an empty vector, which then fails the size check in
        // expectSame.
        if (!acquireThreeSamplesOnTwoChannels())
            return {};
        return recordsOf(QStringLiteral("NX0042"));
    }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        // The path lies under the fixture's temporary directory. A failed open is reported but the
        // path is still returned, and the file is closed when it goes out of scope.
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // What live acquisition of the simulator's two channels stores.
    static std::vector<Snapshot> expectedLive(int pixels)
    {
        // For channel 1, sample 2, it expects channel 'B' and time (1700000002)/86400 + 25569. It
        // also expects temperature 13.5, depth 5.25, integration time 128 and expectedCounts(1, 2,
        // pixels).
        std::vector<Snapshot> out;
        for (int channel = 0; channel < 2; ++channel)
            for (int sample = 0; sample < 3; ++sample)
                out.push_back({char('A' + channel), (1700000000.0 + sample) / 86400.0 + 25569.0,
                    12.5f + float(channel), 3.25f + float(sample), uint32_t(64 * (channel + 1)),
                    expectedCounts(channel, sample, pixels)});
        return out;
    }

    // The output the simulator gives for that run, encoded by `encode`
    // (NereonSimulator::binaryCrcFrame or asciiSample), channel by channel.
    template <typename Encode>
    static QByteArray runOutput(Encode encode)
    {
        // Each sample of the 12-pixel run is encoded in the same channel-then-sample order as
        // expectedLive, with channels named "ChA" and "ChB".
        QByteArray out;
        for (int channel = 0; channel < 2; ++channel)
            for (int sample = 0; sample < 3; ++sample) {
                NereonSimulator::Sample s;
                s.channel = channel;
                s.sampleIndex = sample;
                s.pixels = 12;
                s.channelName = "Ch" + QByteArray(1, char('A' + channel));
                out += encode(s);
            }
        return out;
    }

    // Removed with its files when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(NereonReplay, BinaryAndAsciiOutputFiles)
{
    const std::vector<Snapshot> live = acquireLive();
    // Live acquisition is checked against the model first, so the replays below are compared with
    // a known result.
    expectSame(live, expectedLive(12), 1e-9);
    const QByteArray bin = runOutput(NereonSimulator::binaryCrcFrame);
    const QByteArray asc = runOutput(NereonSimulator::asciiSample);
    for (const auto& [name, bytes] :
        {std::pair{QStringLiteral("run.bin"), bin}, std::pair{QStringLiteral("run.asc"), asc}}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = write(name, bytes);
        // A loaded file becomes the source of its sets, so recordsOf(path) picks out only the
        // replayed records and not the live ones.
        device->loadDataFile(path, nullptr, false);
        // Records of one channel arrive in order; the sets are per channel.
        std::vector<Snapshot> replayed = recordsOf(path);
        expectSame(replayed, live, 1e-9);
    }
}

TEST_F(NereonReplay, RawCaptureOfALiveRun)
{
    ASSERT_TRUE(connectAndIdentify());
    const QString raw = dir.path() + QStringLiteral("/live.raw");
    // Capture starts before the acquisition and is stopped on the port after it. The test then
    // reads the name the device reports rather than assuming the path it passed.
    device->startRawCapture(raw);
    nereon.setChannels(2);
    nereon.setPixels(12);
    device->acquisitionSettings->logParamsSampleCount = 3;
    device->runMenuCommand(device->baseCommand(idAcquireOnce));
    const std::vector<Snapshot> live = recordsOf(QStringLiteral("NX0042"));
    port->stopRawCapture();
    const QString captured = device->getRawCaptureFileName();
    ASSERT_TRUE(QFileInfo::exists(captured)) << captured.toStdString();
    device->loadDataFile(captured, nullptr, false);
    expectSame(recordsOf(captured), live, 1e-9);
}

TEST_F(NereonReplay, DatAndDttFilesOfOurOwnWriters)
{
    const std::vector<Snapshot> live = acquireLive();
    ASSERT_EQ(live.size(), 6u);
    // Sets whose source path holds brackets: the files name it in "Data Source=".
    QDir().mkpath(dir.path() + QStringLiteral("/Cruise[2]"));
    const QString source
        = write(QStringLiteral("Cruise[2]/run.bin"), runOutput(NereonSimulator::binaryCrcFrame));
    device->loadDataFile(source, nullptr, false);
    QStringList dat, dtt;
    // Each channel of the loaded binary file has its own set. Both are saved, and the names of
    // their .DAT and .DTT files are collected per format.
    for (int channel = 0; channel < 2; ++channel) {
        TDataSet* set = dataCollection->find(source, QStringLiteral("NX0042"), channel);
        ASSERT_NE(set, nullptr);
        const QString base = dir.path() + QStringLiteral("/Cruise[2]/saved");
        ASSERT_TRUE(set->save(base, true, true, ',', 0, 0, set->getCount() - 1));
        dat << set->saveTargetName(base, QStringLiteral(".DAT"));
        dtt << set->saveTargetName(base, QStringLiteral(".DTT"));
    }
    QFile first(dat.front());
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The test expects the saved header to name the bracketed source path, ended by a carriage
    // return.
    ASSERT_TRUE(first.readAll().contains("Cruise[2]/run.bin\r"));
    // Each format is replayed on its own. Its two files give three records each, joined channel A
    // then B to match the live order.
    for (const QStringList& files : {dat, dtt}) {
        std::vector<Snapshot> replayed;
        for (const QString& path : files) {
            SCOPED_TRACE(path.toStdString());
            device->loadDataFile(path, nullptr, false);
            const std::vector<Snapshot> part = recordsOf(path);
            EXPECT_EQ(part.size(), 3u);
            replayed.insert(replayed.end(), part.begin(), part.end());
        }
        // Days written with six decimals: within a tenth of a second.
        expectSame(replayed, live, 1e-6);
    }
}

TEST_F(NereonReplay, HeaderValueWithBracketsAndShortLines)
{
    ASSERT_TRUE(connectAndIdentify());
    // "1700000001,1,2" has three items and is skipped. The last line carries one value of three,
    // so that record holds 8, 0 and 0. The empty Channel= comes before Channel=B.
    const QByteArray text
        = "[Header]\rLumora Version= 1.1\rData Source=/data/cruise[2]\rSerial=NX0042\rChannel=\r"
          "Channel=B\rTime Format=1970\rProcess=0\rWavelengths=3\r[ColumnHeadings]\r"
          "Time,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime,400,410,420\r[Data]\r"
          "1700000000,1,2,3,1,0,0,64,5,6,7\r"
          "1700000001,1,2\r"
          "1700000002,1,2,3,1,0,0,64,8\r";
    const QString path = write(QStringLiteral("short.DAT"), text);
    device->loadDataFile(path, nullptr, false);
    const std::vector<Snapshot> replayed = recordsOf(path);
    ASSERT_EQ(replayed.size(), 2u) << "the line of three items is skipped";
    EXPECT_EQ(replayed[0].channel, 'B') << "an empty Channel= is ignored";
    EXPECT_EQ(replayed[0].values, (std::vector<float>{5, 6, 7}));
    EXPECT_EQ(replayed[1].values, (std::vector<float>{8, 0, 0})) << "missing items count as 0";
    EXPECT_NEAR(replayed[1].time, 1700000002.0 / 86400.0 + 25569.0, 1e-9);
}

TEST_F(NereonReplay, TransposedRowsSeparatedByBlanksAndShortRows)
{
    ASSERT_TRUE(connectAndIdentify());
    // The Time row is split by blanks and the others by commas. The "410" row has one item, so
    // records 0, 1 and 2 get 4, 0 and 0 at that wavelength.
    const QByteArray text
        = "[Header]\rSerial=NX0042\rChannel=A\rTime Format=1970\rProcess=0\rWavelengths=2\r\r"
          "[Transposed Data]\r"
          "Time 1700000000 1700000001 1700000002\rTemperature,1,2,3\rVoltage,1,1,1\rDepth,0,0,0\r"
          "Averaged,1,1,1\rDo,0,0,0\rDt,0,0,0\rIntTime,64,64,64\r400,1,2,3\r410,4\r";
    const QString path = write(QStringLiteral("blanks.DTT"), text);
    device->loadDataFile(path, nullptr, false);
    const std::vector<Snapshot> replayed = recordsOf(path);
    ASSERT_EQ(replayed.size(), 3u);
    EXPECT_EQ(replayed[0].values, (std::vector<float>{1, 4}));
    EXPECT_EQ(replayed[2].values, (std::vector<float>{3, 0}));
    EXPECT_FLOAT_EQ(replayed[1].temperature, 2.0f);
    EXPECT_NEAR(replayed[2].time, 1700000002.0 / 86400.0 + 25569.0, 1e-9);
}

// A transposed file of many records has rows longer than the reader's ring
// (one value per record on each row): every record is read back.
TEST_F(NereonReplay, TransposedFileWithRowsLongerThanTheRing)
{
    ASSERT_TRUE(connectAndIdentify());
    device->acquisitionLimit = 0; // the device's sets keep every record
    constexpr int records = 8000;
    const auto row = [](const QByteArray& label, const std::function<QByteArray(int)>& value) {
        QByteArray line = label;
        for (int i = 0; i < records; ++i)
            line += ',' + value(i);
        return line + '\r';
    };
    QByteArray text = "[Header]\rSerial=NX0042\rChannel=A\rTime Format=1970\rProcess=0\rWavelengths=2\r\r"
                      "[Transposed Data]\r";
    text += row("Time", [](int i) { return QByteArray::number(1700000000 + i); });
    for (const char* label : {"Temperature", "Voltage", "Depth", "Averaged", "Do", "Dt"})
        text += row(label, [](int) { return QByteArray("1"); });
    text += row("IntTime", [](int) { return QByteArray("64"); });
    text += row("400", [](int i) { return QByteArray::number(i); });
    text += row("410", [](int i) { return QByteArray::number(i + 100000); });
    // Each time value is ten digits plus a comma, 11 characters, so the Time row runs to about
    // 88000 characters. The assertion makes sure it exceeds 65536.
    ASSERT_GT(text.indexOf('\r', text.indexOf("Time,")) - text.indexOf("Time,"), 65536);
    const QString path = write(QStringLiteral("long.DTT"), text);
    device->loadDataFile(path, nullptr, false);
    const std::vector<Snapshot> replayed = recordsOf(path);
    ASSERT_EQ(replayed.size(), size_t(records));
    EXPECT_EQ(replayed[0].values, (std::vector<float>{0, 100000}));
    // 7999 and 107999 are exact in a float, so the comparison can be exact.
    EXPECT_EQ(replayed[records - 1].values, (std::vector<float>{records - 1, records - 1 + 100000}));
    EXPECT_NEAR(replayed[records - 1].time, (1700000000.0 + records - 1) / 86400.0 + 25569.0, 1e-9);
    // No shown message may report an error about a line.
    for (const ShownMessage& m : scripted.messages())
        EXPECT_FALSE(m.text.startsWith(QStringLiteral("Error: a line"))) << m.text.toStdString();
}

TEST_F(NereonReplay, UnfinishedTransposedBlockIsFreed)
{
    ASSERT_TRUE(connectAndIdentify());
    // The header asks for four wavelengths, but the block ends after the Time and Temperature
    // rows, so no record is completed. The test expects no records stored and the reader's pending
    // transposed records dropped.
    const QByteArray text
        = "[Header]\rSerial=NX0042\rChannel=A\rProcess=0\rWavelengths=4\r\r[Transposed Data]\r"
          "Time,1,2\rTemperature,1,2\r";
    const QString path = write(QStringLiteral("cut.DTT"), text);
    device->loadDataFile(path, nullptr, false);
    EXPECT_TRUE(recordsOf(path).empty());
    EXPECT_TRUE(device->transposedRecords.empty());
}

} // namespace
