// The whole live road with a graph window open: prompted CRC frames of 2,048
// pixels from the simulated Nereon on a pseudo-terminal, through the port's
// reader thread and the parser into the channels' data sets, and on to the
// graph window the first record opens (at its designed size, as the program
// opens it), which refreshes on every record and redraws from the event
// loop. The same road without the graph gives the cost of the rest; a third
// run times the window's opening with the records, spread over them.
//
// The CPU time is the whole process's (simulator, reader thread, parser,
// data sets, graph window) per frame the instrument sent.
#include "tests/nereon/NereonFeed.h"
#include "tests/support/NereonSimulator.h"

#include "base/Global.h"
#include "bench/BenchMain.h"
#include "frame/IconClasses.h"
#include "frame/IconListModel.h"
#include "graphs/ui/GraphForm.h"
#include "link/PortClasses.h"
#include "nereon/Nereon.h"
#include "nereon/NereonSettings.h"
#include "nereon/ProcessingOptions.h"
#include "platform/ComPortTable.h"
#include "platform/Dialogs.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr int pixels = 2048;
constexpr int channels = 4;
constexpr int comNumber = 14;

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A connected Nereon on the simulator, raw counts, a few records kept per
// channel; with `withGraph` the desktop's icons make and show a graph
// window for the first record, as in the program.
class LiveRoad : public NereonFeed {
public:
    explicit LiveRoad(bool withGraph)
    {
        portArray = ports.get();
        if (withGraph) {
            registerGraphFactory();
            icons = std::make_unique<TIconCollection>(&visible, &hidden);
            iconCollection = icons.get();
        }
        auto& options = nereonProcessingOptions();
        options.setLevel(0);
        options.setParameterValue(
            options.indexOfParameter(QStringLiteral("Nereon_AcquisitionLimit")), QStringLiteral("8"));
        sim.setIdentity("NX4", "NX0042");
        nereon.setPixels(pixels);
        nereon.setChannels(channels);
        nereon.setFrameInterval(366); // 4214 bytes at 115200 baud
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports->scanComPorts();
        device->setPort(ports->findPort(QStringLiteral("Com") + QString::number(comNumber)));
        device->connect(false);
        device->identify();
    }
    ~LiveRoad()
    {
        device.reset(); // before the graph that shows its sets and the ports it may hold
        iconCollection = nullptr;
        icons.reset();
        portArray = nullptr;
        ComPortTable::setDevicePath(comNumber, QString());
    }

    std::unique_ptr<TPortArray> ports = std::make_unique<TPortArray>(8);
    TIconListModel visible, hidden;
    std::unique_ptr<TIconCollection> icons;
    InstrumentSimulator sim;
    NereonSimulator nereon{sim};
};

// Arg 0: no graph; 1: a graph window open (the channels' sets made and the
// window opened by an acquisition before the timing); 2: the window opened by
// the first timed record. Each iteration acquires four samples of every
// channel with Acquire Once (16 frames, about 6 s).
void BM_LiveRoadCpuPerFrame(benchmark::State& state)
{
    const bool withGraph = state.range(0) != 0;
    const bool openedBefore = state.range(0) != 2;
    LiveRoad road(withGraph);
    road.device->acquisitionSettings->logParamsSampleCount = 4;
    if (openedBefore) {
        road.device->runMenuCommand(road.device->baseCommand(idAcquireOnce));
        QApplication::processEvents();
    }
    double cpu = 0;
    int frames = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        const int sent = road.nereon.framesSent();
        road.device->runMenuCommand(road.device->baseCommand(idAcquireOnce));
        QApplication::processEvents(); // the last record's redraw
        cpu += processCpuSeconds() - before;
        frames += road.nereon.framesSent() - sent;
    }
    if (road.storedCount() == 0)
        state.SkipWithError("no record was stored");
    if (withGraph && (!road.icons || road.icons->getFirst(iconGraph, false) == nullptr))
        state.SkipWithError("no graph window was opened");
    state.counters["CPU ms/frame"] = benchmark::Counter(cpu * 1000.0 / std::max(frames, 1));
    state.counters["frames"] = benchmark::Counter(frames);
}
BENCHMARK(BM_LiveRoadCpuPerFrame)
    ->ArgName("graph")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return lumora::bench::runBenchmarks<QApplication>(argc, argv, [] { setDialogs(nullptr); });
}
