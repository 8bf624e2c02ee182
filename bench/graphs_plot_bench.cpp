// Graph window refreshes: four spectra of 2,048 points, a time series over
// 100,000 records, and what a graph costs in memory per point plotted.
#include "graphs/ui/GraphForm.h"

#include "bench/BenchMain.h"
#include "tests/graphs/GraphTestData.h"

#include <qcustomplot.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

using namespace lumora;
using namespace lumora::test;

namespace {

struct Plot {
    FakeDataDevice device = memoryDevice();
    std::vector<std::unique_ptr<SpectrumSet>> sets;
    std::unique_ptr<TGraph> graph = std::make_unique<TGraph>();
    TGraphForm* form = new TGraphForm(nullptr, QStringLiteral("Bench"));

    Plot()
    {
        graph->setItemForm(form);
        form->resize(800, 600);
        form->show();
    }
    ~Plot()
    {
        graph.reset();
        sets.clear();
    }
    SpectrumSet& addSet(const QString& channel, int index)
    {
        sets.push_back(std::make_unique<SpectrumSet>("bench", channel, "uW", &device, index));
        return *sets.back();
    }
    // One set drawn as a time series over `records` records.
    void addTimeSeries(int records)
    {
        SpectrumSet& set = addSet("Lu", 0);
        set.spectrum->selected = false;
        set.timeSeries->selected = true;
        for (int i = 0; i < records; ++i)
            set.addFakeRecord(i, 4);
        set.addGraph(graph.get());
    }
    void redraw()
    {
        form->updatePlot();
        form->chart()->replot(QCustomPlot::rpImmediateRefresh);
    }
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

} // namespace

static void BM_RefreshFourSpectra2048(benchmark::State& state)
{
    Plot plot;
    for (const char* channel : {"Lu", "Ed", "Es", "Lsky"}) {
        SpectrumSet& set = plot.addSet(channel, static_cast<int>(plot.sets.size()));
        for (int i = 0; i < 3; ++i)
            set.addFakeRecord(i, 2048);
        set.addGraph(plot.graph.get());
    }
    int position = 0;
    for (auto _ : state) {
        plot.form->trackBar()->blockSignals(true);
        plot.form->trackBar()->setValue(position++ % 3);
        plot.form->trackBar()->blockSignals(false);
        plot.redraw();
    }
    state.counters["points"] = 4 * 2048;
}
BENCHMARK(BM_RefreshFourSpectra2048)->Unit(benchmark::kMillisecond);

// A record arriving in a live graph of four spectra of 2,048 points (eight
// records kept per set): the refresh the set asks for and the redraw that
// follows from the event loop, as while an instrument sends frames.
static void BM_LiveRecordFourSpectra2048(benchmark::State& state)
{
    Plot plot;
    plot.device.limit = 8;
    for (const char* channel : {"Lu", "Ed", "Es", "Lsky"}) {
        SpectrumSet& set = plot.addSet(channel, static_cast<int>(plot.sets.size()));
        for (int i = 0; i < 8; ++i)
            set.addFakeRecord(i, 2048);
        set.addGraph(plot.graph.get());
    }
    QApplication::processEvents();
    int record = 8;
    for (auto _ : state) {
        plot.sets[static_cast<size_t>(record % 4)]->addFakeRecord(record / 4, 2048);
        ++record;
        QApplication::processEvents();
    }
    state.counters["points"] = 4 * 2048;
}
BENCHMARK(BM_LiveRecordFourSpectra2048)->Unit(benchmark::kMillisecond);

static void BM_TimeSeries100k(benchmark::State& state)
{
    Plot plot;
    plot.addTimeSeries(100000);
    for (auto _ : state)
        plot.redraw();
    state.counters["records"] = 100000;
}
BENCHMARK(BM_TimeSeries100k)->Unit(benchmark::kMillisecond);

// The two halves of that redraw: loading the series, drawing the chart.
static void BM_TimeSeries100kParts(benchmark::State& state)
{
    Plot plot;
    plot.addTimeSeries(100000);
    for (auto _ : state) {
        if (state.range(0) == 0)
            plot.form->updatePlot();
        else
            plot.form->chart()->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_TimeSeries100kParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Drawing alone of that series with each symbol (by its index on the series
// page), 5 by 7 pixels: symbols keep their own width and height.
static void BM_TimeSeries100kSymbols(benchmark::State& state)
{
    Plot plot;
    SpectrumSet& set = plot.addSet("Lu", 0);
    set.spectrum->selected = false;
    set.timeSeries->selected = true;
    set.timeSeries->symbolStyle = static_cast<int>(state.range(0));
    set.timeSeries->symbolWidth = 5;
    set.timeSeries->symbolHeight = 7;
    for (int i = 0; i < 100000; ++i)
        set.addFakeRecord(i, 4);
    set.addGraph(plot.graph.get());
    for (auto _ : state)
        plot.form->chart()->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_TimeSeries100kSymbols)->ArgName("symbol")->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Heap the graph adds on top of its data sets, per point on the chart.
static void BM_GraphMemoryPerPoint(benchmark::State& state)
{
    for (auto _ : state) {
        FakeDataDevice device = memoryDevice();
        SpectrumSet set("bench", "Lu", "uW", &device, 0);
        set.spectrum->selected = false;
        set.timeSeries->selected = true;
        const int records = 100000;
        for (int i = 0; i < records; ++i)
            set.addFakeRecord(i, 4);
        const size_t before = heapInUse();
        {
            auto graph = std::make_unique<TGraph>();
            auto* form = new TGraphForm(nullptr, QStringLiteral("Memory"));
            graph->setItemForm(form);
            set.addGraph(graph.get());
            form->chart()->replot(QCustomPlot::rpImmediateRefresh);
            const size_t after = heapInUse();
            const double perPoint = (static_cast<double>(after) - static_cast<double>(before)) / records;
            state.counters["bytes_per_point"] = perPoint;
            state.counters["set_bytes_per_record"]
                = static_cast<double>(sizeof(SpectrumRecord) + 4 * 2 * sizeof(float))
                * 2; // raw and processed
            set.removeGraph(graph.get());
        }
    }
}
BENCHMARK(BM_GraphMemoryPerPoint)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return lumora::bench::runBenchmarks<QApplication>(argc, argv);
}
