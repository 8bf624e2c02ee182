// The Nereon's data path: binary frames (2048 pixels, 4 channels) from a raw
// capture through a file port, its reader thread, the queue and the parser
// into the channels' data sets; .DAT replay; and the CPU time per frame of a
// live prompted acquisition at the pace of a 115200-baud line.
//
// Every replayed file also costs a fixed time whatever its size: the reader
// pauses 100 ms at the end of the file before it reports the end, and the
// device then closes the port. The rates are given twice: over the whole
// load, and over the bytes alone, with the load time of the same file
// without records (its fixed cost) taken off.
#include "tests/nereon/NereonFeed.h"
#include "tests/support/NereonSimulator.h"

#include "base/Global.h"
#include "bench/BenchMain.h"
#include "data/DataClasses.h"
#include "link/PortClasses.h"
#include "nereon/Nereon.h"
#include "nereon/NereonIDInfo.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/ComPortTable.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr int pixels = 2048;
constexpr int channels = 4;

// Keeps a few records per set, raw counts, no calibration.
class Setup : public NereonFeed {
public:
    Setup()
    {
        portArray = ports.get();
        auto& options = nereonProcessingOptions();
        options.setLevel(0);
        options.setParameterValue(
            options.indexOfParameter(QStringLiteral("Nereon_AcquisitionLimit")), QStringLiteral("8"));
    }
    ~Setup()
    {
        device.reset(); // before the ports it may hold
        portArray = nullptr;
    }

    std::unique_ptr<TPortArray> ports = std::make_unique<TPortArray>(8);
    QTemporaryDir dir;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.path() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

double loadSeconds(TNereon& device, const QString& path)
{
    const auto start = std::chrono::steady_clock::now();
    device.loadDataFile(path, nullptr, false);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fixed cost of loading a file: the median of a few loads of one without records.
double fixedLoadSeconds(TNereon& device, const QString& path)
{
    std::vector<double> times;
    for (int i = 0; i < 3; ++i)
        times.push_back(loadSeconds(device, path));
    std::sort(times.begin(), times.end());
    return times[1];
}

// Loads a file of `bytes` once per iteration, and one of `header` alone
// for the fixed cost: the seconds of all loads and the fixed seconds.
std::pair<double, double> timeLoads(benchmark::State& state, Setup& setup, const QString& suffix,
    const QByteArray& bytes, const QByteArray& header)
{
    const QString path = writeFile(setup.dir, QStringLiteral("full") + suffix, bytes);
    const double fixed
        = fixedLoadSeconds(*setup.device, writeFile(setup.dir, QStringLiteral("empty") + suffix, header));
    double seconds = 0;
    for (auto _ : state)
        seconds += loadSeconds(*setup.device, path);
    return {seconds, fixed};
}

void setRates(benchmark::State& state, double items, double seconds, double fixedSeconds, const char* unit,
    double scale)
{
    const double n = double(state.iterations());
    state.counters[std::string(unit)] = benchmark::Counter(items * n / (seconds - n * fixedSeconds) / scale);
    state.counters[std::string(unit) + " whole load"] = benchmark::Counter(items * n / seconds / scale);
    state.counters["fixed ms"] = benchmark::Counter(fixedSeconds * 1000.0);
}

void BM_BinaryFramesFromRawCapture(benchmark::State& state)
{
    const int frames = int(state.range(0));
    Setup setup;
    const QByteArray header
        = "[Header]\r\nLumora Version= 1.1\r\nDevice Type=NX4\r\nSerial=NX0042\r\n[Raw]\r\n";
    QByteArray capture = header;
    for (int i = 0; i < frames; ++i) {
        NereonSimulator::Sample s;
        s.channel = i % channels;
        s.sampleIndex = i / channels;
        s.pixels = pixels;
        capture += NereonSimulator::binaryCrcFrame(s);
    }
    const auto [seconds, fixed] = timeLoads(state, setup, QStringLiteral(".raw"), capture, header);
    if (setup.device->badFrames != 0 || setup.storedCount() == 0)
        state.SkipWithError("frames were not stored");
    setRates(state, frames, seconds, fixed, "frames/s", 1.0);
    state.counters["MB/s"]
        = benchmark::Counter(double(capture.size()) * double(state.iterations()) / seconds / 1e6);
}
BENCHMARK(BM_BinaryFramesFromRawCapture)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_DatReplay(benchmark::State& state)
{
    const int records = int(state.range(0));
    Setup setup;
    QByteArray header
        = "[Header]\rLumora Version= 1.1\rSerial=NX0042\rChannel=A\rTime Format=1970\rProcess=0\rWavelengths="
        + QByteArray::number(pixels)
        + "\r[ColumnHeadings]\rTime,Temperature,Voltage,Depth,#Averaged,Do,Dt,IntTime";
    for (int p = 0; p < pixels; ++p)
        header += "," + QByteArray::number(350.0 + p * 0.25, 'f', 2);
    header += "\r[Data]\r";
    QByteArray text = header;
    for (int r = 0; r < records; ++r) {
        text += QByteArray::number(1700000000 + r) + ",12.50,11.75,3.25,1,100.0,0.5,64";
        for (int p = 0; p < pixels; ++p)
            text += "," + QByteArray::number(1000 + (r + p) % 3000);
        text += "\r";
    }
    const auto [seconds, fixed] = timeLoads(state, setup, QStringLiteral(".DAT"), text, header);
    if (setup.storedCount() == 0)
        state.SkipWithError("no record replayed");
    setRates(state, double(records) * pixels, seconds, fixed, "Mvalues/s", 1e6);
}
BENCHMARK(BM_DatReplay)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Live, prompted CRC frames paced at 115200 baud (4214 bytes: about 366 ms
// a frame). The CPU time is the whole process's, simulator included. The
// second argument 1 keeps a raw capture of the line, written out to the
// system before every hand-over.
void BM_LiveAcquisitionCpuPerFrame(benchmark::State& state)
{
    constexpr int comNumber = 13;
    const int samples = int(state.range(0));
    const bool capture = state.range(1) != 0;
    Setup setup;
    InstrumentSimulator sim;
    NereonSimulator nereon(sim);
    sim.setIdentity("NX4", "NX0042");
    nereon.setPixels(pixels);
    nereon.setChannels(channels);
    nereon.setFrameInterval(366);
    ComPortTable::setDevicePath(comNumber, sim.portPath());
    setup.ports->scanComPorts();
    TPort* port = setup.ports->findPort(QStringLiteral("Com") + QString::number(comNumber));
    setup.device->setPort(port);
    setup.device->connect(false);
    setup.device->identify();
    if (capture)
        port->startRawCapture(setup.dir.filePath(QStringLiteral("live.raw")));
    setup.device->acquisitionSettings->logParamsSampleCount = samples;
    double cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        const int sent = nereon.framesSent();
        setup.device->runMenuCommand(setup.device->baseCommand(idAcquireOnce));
        cpu += processCpuSeconds() - before;
        frames += nereon.framesSent() - sent;
    }
    state.counters["CPU ms/frame"] = benchmark::Counter(cpu * 1000.0 / std::max(frames, 1));
    state.counters["frames"] = benchmark::Counter(frames);
    port->stopRawCapture();
    setup.device.reset();
    ComPortTable::setDevicePath(comNumber, QString());
}
BENCHMARK(BM_LiveAcquisitionCpuPerFrame)
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return lumora::bench::runBenchmarks<QCoreApplication>(argc, argv, [] { setDialogs(nullptr); });
}
