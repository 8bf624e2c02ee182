// Data files and the data grid at cruise scale: 10,000 records of 2,048
// values written as normal (.DAT) and transposed (.DTT) files, the grid
// opening that set, and the memory the set needs for its values.
//
// Targets: at least 10 million values per second written on one core; the
// grid open in under 200 ms; raw + processed values in at most 1.25 times the
// bytes of the values themselves.
#include "data/ui/DataWindow.h"

#include "bench/BenchMain.h"
#include "platform/Locale.h"
#include "tests/data/DataTestFixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <memory>

namespace lumora {
namespace {

constexpr int recordCount = 10000;
constexpr int pointCount = 2048;

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

test::RecordSpec spectrum(int record)
{
    test::RecordSpec spec;
    spec.time = 45000.5 + record / 86400.0;
    spec.temperature = 12.5f - 0.0001f * static_cast<float>(record);
    spec.intTime = 256;
    spec.wavelengths.resize(pointCount);
    spec.values.resize(pointCount);
    for (int w = 0; w < pointCount; ++w) {
        spec.wavelengths[static_cast<size_t>(w)] = 300.0f + 0.35f * static_cast<float>(w);
        spec.values[static_cast<size_t>(w)] = static_cast<float>(
            1000.0 * std::exp(-(w - 900.0) * (w - 900.0) / 2.0e5) + 0.37 * (record % 17));
    }
    return spec;
}

struct Cruise {
    TDataCollection list{TDataCollection::Ownership::OwnsAll};
    test::TestDataSet* set = nullptr;
    size_t heapBytes = 0; // what the records took on the heap
};

Cruise& cruise()
{
    static Cruise* made = [] {
        auto* c = new Cruise;
        dataCollection = &c->list;
        const size_t before = heapInUse();
        c->set = new test::TestDataSet(QStringLiteral("/cruise/NX0123A.raw"), QStringLiteral("A"), nullptr);
        for (int r = 0; r < recordCount; ++r)
            c->set->addRecord(test::makeRecord(spectrum(r)));
        c->heapBytes = heapInUse() - before;
        c->list.add(c->set);
        return c;
    }();
    return *made;
}

void BM_WriteNormalFile(benchmark::State& state)
{
    Cruise& c = cruise();
    QTemporaryDir out;
    int run = 0;
    for (auto _ : state) {
        // A new name each time: saving onto the set's own file writes nothing.
        const QString name = out.path() + QStringLiteral("/cast%1.dat").arg(++run);
        if (!c.set->save(name, true, false, ',', 0, 0, recordCount - 1))
            state.SkipWithError("save failed");
    }
    state.counters["values_per_second"] = benchmark::Counter(
        static_cast<double>(recordCount) * pointCount * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteNormalFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteTransposedFile(benchmark::State& state)
{
    Cruise& c = cruise();
    QTemporaryDir out;
    for (auto _ : state) {
        if (!c.set->save(out.path() + QStringLiteral("/cast.dat"), false, true, '\t', 0, 0, recordCount - 1))
            state.SkipWithError("save failed");
    }
    state.counters["values_per_second"] = benchmark::Counter(
        static_cast<double>(recordCount) * pointCount * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteTransposedFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// From choosing the set to the first painted grid.
void BM_GridOpen(benchmark::State& state)
{
    Cruise& c = cruise();
    for (auto _ : state) {
        TDataForm form;
        form.resize(800, 600);
        form.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        form.fillDataSetCombo(nullptr);
        form.repaint();
        QApplication::processEvents();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (form.shownDataSet() != c.set)
            state.SkipWithError("set not shown");
    }
}
BENCHMARK(BM_GridOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Heap taken by the 10,000 raw and processed records against the bytes of
// their values (two copies of 10,000 x 2,048 floats).
void BM_SetMemory(benchmark::State& state)
{
    Cruise& c = cruise();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.set->getCount());
    const double valueBytes = 2.0 * recordCount * pointCount * sizeof(float);
    state.counters["heap_MB"] = static_cast<double>(c.heapBytes) / 1e6;
    state.counters["values_MB"] = valueBytes / 1e6;
    state.counters["ratio"] = static_cast<double>(c.heapBytes) / valueBytes;
}
BENCHMARK(BM_SetMemory)->Iterations(1);

} // namespace
} // namespace lumora

int main(int argc, char** argv)
{
    QTemporaryDir dataDir;
    if (!std::getenv("LUMORA_DATA_DIR"))
        setenv("LUMORA_DATA_DIR", dataDir.path().toLocal8Bit().constData(), 1);
    return lumora::bench::runBenchmarks<QApplication>(argc, argv, lumora::useLocaleFreeNumbers);
}
