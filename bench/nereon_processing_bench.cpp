// Nereon processing speed: calibrating a cast of spectra to full engineering
// units with a boxcar filter and wavelength subsampling, and loading a
// calibration file of four channels of 2,048 pixels.
#include "nereon/NereonCal.h"
#include "nereon/NereonData.h"
#include "nereon/NereonProcessing.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// Pixels per channel, used both for the calibration file and for every raw spectrum; rawSpectrum's
// arrays and the pixel totals in the counters are sized from it.
constexpr int pixels = 2048;
// Spectra calibrated in each benchmark iteration, so one iteration counts 10000 × 2048 =
// 20,480,000 pixels in the items and pixels/s figures.
constexpr int castLength = 10000;

// A calibration file like an instrument's: per channel a quadratic wavelength
// calibration over about 300 to 1000 nm, a few bad pixels, a linearity table
// and an integration-time polynomial.
QByteArray calibrationFile(int channels)
{
    std::string text = "[ID]\nNX0042\n";
    // Each channel gets its own set of sections, named by a letter counted from 'A': channel 0
    // gives "A" and channel 3 gives "D".
    for (int c = 0; c < channels; ++c) {
        const std::string x(1, char('A' + c));
        text += "[" + x + " WAVE]\n300.0\n0.33\n0.000005\n";
        text += "[" + x + "]\nEd_" + x + "\nuW/cm^2/nm\n1.0\n1,8\n2041,2048\n1\n";
        for (int p = 1; p <= pixels; ++p) {
            // A pixel index that is a multiple of 211 gets code 9, one that is a multiple of 307
            // (but not of 211) gets 2, and every other pixel gets 1; so p = 211 gives 9, p = 307
            // gives 2 and p = 1 gives 1.
            const int code = p % 211 == 0 ? 9 : p % 307 == 0 ? 2 : 1;
            // Each pixel line has four comma-separated fields; p = 12 writes
            // "1,0.02,0.00112,1.35".
            text += std::to_string(code) + ",0.0" + std::to_string(p % 10) + ",0.00"
                + std::to_string(100 + p % 900) + ",1.3" + std::to_string(p % 7) + "\n";
        }
        text += "[" + x + " NLTABLE]\n0,512\n";
        // std::to_string prints a double with six decimals, so i = 1 writes "0.250000".
        for (int i = 0; i < 128; ++i)
            text += std::to_string(i * 0.25) + "\n";
        text += "[" + x + " TIME]\n0.0\n0.001\n0.0000001\n";
    }
    return QByteArray::fromStdString(text);
}

// Writes the generated text into a file inside a temporary directory owned by the fixture, so the
// file exists exactly as long as the fixture does.
class CalibrationFixture {
public:
    explicit CalibrationFixture(int channels)
    {
        path = dir.filePath(QStringLiteral("bench.cal"));
        QFile file(path);
        // The open and write results are not checked here; a file that cannot be read later shows
        // up as a load failure, which the benchmarks report through SkipWithError.
        file.open(QIODevice::WriteOnly);
        file.write(calibrationFile(channels));
    }
    QTemporaryDir dir;
    QString path;
};

// Builds a raw channel A spectrum that the caller owns and frees with freeRecord. The seed shifts
// the value pattern so that the 16 inputs differ: i = 0 and seed = 0 give 900, i = 1 and seed = 1
// give 948, and every value lies between 900 and 20899.
TNXRecord* rawSpectrum(int seed)
{
    TNXRecord* record = newRecord(true);
    setRecordText(record->filterType, QStringLiteral("None"));
    setRecordText(record->filterWidthUnits, QStringLiteral("None"));
    record->channel = 'A';
    record->process = 0;
    record->intTime = 256;
    record->firstPix = 1;
    record->pixInc = 1;
    record->pointCount = pixels;
    allocRecordArrays(record, pixels, pixels);
    for (int i = 0; i < pixels; ++i)
        record->values[i] = float(900 + (i * 37 + seed * 11) % 20000);
    return record;
}

// False, with the benchmark skipped, when the calibration does not load.
bool loadCalibration(TNereonCal& cal, const CalibrationFixture& fixture, benchmark::State& state)
{
    if (cal.loadFromFile(fixture.path))
        return true;
    state.SkipWithError("calibration file did not load");
    return false;
}

void BM_CalibrateCastToLevel5WithBoxcarAndSubsampling(benchmark::State& state)
{
    CalibrationFixture fixture(1);
    TNereonCal cal(QStringLiteral("NX0042"));
    if (!loadCalibration(cal, fixture, state))
        return;
    // Sixteen inputs are made before timing starts and reused in turn by s % 16, so s = 17 uses
    // raw[1].
    std::vector<TNXRecord*> raw;
    for (int i = 0; i < 16; ++i)
        raw.push_back(rawSpectrum(i));
    for (auto _ : state) {
        for (int s = 0; s < castLength; ++s) {
            // Each call returns a new record that is freed at the end of the same turn, so
            // allocation is part of the measured time.
            TNXRecord* processed = TNereonCal::calibrate(&cal, raw[size_t(s % 16)], 5, true);
            filterSpectrum(processed, FilterBoxcar, 350.0f, 850.0f, 2.5f, 2.5f);
            // Reading one element through DoNotOptimize keeps the calibration and the filter from
            // being optimised away as unused work.
            benchmark::DoNotOptimize(processed->values[100]);
            freeRecord(processed, true, true, true);
        }
    }
    for (TNXRecord* record : raw)
        freeRecord(record, true, true, true);
    // The items are pixels: iterations × castLength × pixels.
    state.SetItemsProcessed(state.iterations() * int64_t(castLength) * pixels);
    // kIsRate divides the total by elapsed time, giving pixels per second.
    state.counters["pixels/s"]
        = benchmark::Counter(double(state.iterations()) * castLength * pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalibrateCastToLevel5WithBoxcarAndSubsampling)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The boxcar filter alone at every point of a level-5 spectrum (no
// subsampling), as a data set filters without a grid; the argument is the
// width in nm.
void BM_BoxcarAtEveryPoint(benchmark::State& state)
{
    CalibrationFixture fixture(1);
    TNereonCal cal(QStringLiteral("NX0042"));
    if (!loadCalibration(cal, fixture, state))
        return;
    // Calibration runs once, before the timed loop; only the filter is measured.
    TNXRecord* raw = rawSpectrum(0);
    TNXRecord* calibrated = TNereonCal::calibrate(&cal, raw, 5, true);
    TNXRecord* work = newRecord(true);
    allocRecordArrays(work, pixels, pixels);
    constexpr int spectra = 1000;
    for (auto _ : state) {
        for (int s = 0; s < spectra; ++s) {
            // filterSpectrum changes the record in place, so the calibrated values are copied back
            // each time. Without this copy, every pass would smooth an already smoothed spectrum.
            copyRecord(work, calibrated, true, true, true);
            // state.range(0) is the width given by each Arg registration below, either 2 or 10.
            filterSpectrum(work, FilterBoxcar, 0, 0, 0, float(state.range(0)));
            benchmark::DoNotOptimize(work->values[100]);
        }
    }
    for (TNXRecord* record : {raw, calibrated, work})
        freeRecord(record, true, true, true);
    state.counters["pixels/s"]
        = benchmark::Counter(double(state.iterations()) * spectra * pixels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxcarAtEveryPoint)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_LoadCalibrationFile4x2048(benchmark::State& state)
{
    // Four channels, so the file holds 4 × 2048 pixel lines and each iteration parses all of them.
    CalibrationFixture fixture(4);
    TNereonCal cal(QStringLiteral("NX0042"));
    // The same TNereonCal is loaded again on every iteration, so each iteration times one full
    // parse of the file.
    for (auto _ : state) {
        if (!cal.loadFromFile(fixture.path))
            state.SkipWithError("calibration file did not load");
        benchmark::DoNotOptimize(cal.getChannelCount());
    }
}
BENCHMARK(BM_LoadCalibrationFile4x2048)->Unit(benchmark::kMillisecond);

} // namespace

// BENCHMARK_MAIN supplies main, which parses the benchmark flags and runs every registered
// benchmark.
BENCHMARK_MAIN();
