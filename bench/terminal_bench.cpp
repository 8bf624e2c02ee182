// The terminal window receiving a minute of a 115200 baud line (690 kB of
// instrument text, handed over in the reader thread's chunk sizes): the CPU
// time the views take, and that they stay bounded. The figure to read is
// "cpu_per_data_second": CPU seconds spent per second of line data.
#include "devices/ui/TerminalForm.h"

#include "bench/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace lumora;

namespace {

constexpr int bytesPerSecond = 11520; // 115200 baud, 10 bits a byte
constexpr int seconds = 60;

// A minute of what a Nereon prints: prompts, replies and sample lines.
QByteArray minuteOfText()
{
    QByteArray data;
    data.reserve(bytesPerSecond * seconds);
    int n = 0;
    while (data.size() < bytesPerSecond * seconds) {
        data += "Nereon>ACQ 1\r\n#" + QByteArray::number(n++) + ",2026-12-14 09:41:07,";
        for (int v = 0; v < 12; ++v)
            data += QByteArray::number(1000 + (n * 37 + v * 11) % 9000) + ',';
        data += "OK\r\n";
    }
    data.truncate(bytesPerSecond * seconds);
    return data;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Arg 0: chunk size in bytes; arg 1: view proportion x 100 (0 text, 50 both,
// 100 hex); arg 2: 1 flush at the window's interval, 0 at every hand-over;
// arg 3: 1 paint through the offscreen platform's event loop, 0 the views alone.
void BM_TerminalMinuteAt115200(benchmark::State& state)
{
    const QByteArray data = minuteOfText();
    const int chunk = static_cast<int>(state.range(0));
    double cpu = 0;
    qsizetype textLength = 0;
    qsizetype hexLength = 0;
    for (auto _ : state) {
        TTerminalForm form(nullptr, QStringLiteral("Bench Terminal"));
        form.setupViews(16, QStringLiteral("0D0A"));
        form.updateLayout(static_cast<float>(state.range(1)) / 100.0f);
        form.resize(900, 500);
        form.show();
        QApplication::processEvents();
        const double start = processCpuSeconds();
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
        const int flushBytes = bytesPerSecond * TTerminalForm::flushIntervalMs / 1000;
        int sinceFlush = 0;
        QImage canvas(form.size(), QImage::Format_ARGB32_Premultiplied);
        for (qsizetype at = 0; at < data.size(); at += chunk) {
            form.addData(bytes + at, static_cast<int>(std::min<qsizetype>(chunk, data.size() - at)));
            // The event loop runs between hand-overs, so painting is counted too.
            // The views take what came every flush interval of line time (or
            // every hand-over, arg 2 = 0, to show what that would cost), then
            // the event loop paints them.
            sinceFlush += chunk;
            if (!state.range(2) || sinceFlush >= flushBytes) {
                form.flushViews();
                if (state.range(3)) {
                    QApplication::processEvents();
                } else {
                    // The views painted as the screen would show them, without
                    // the offscreen platform's own copy of the whole window.
                    for (QPlainTextEdit* view : {form.textView(), form.hexView()})
                        if (view->isVisible())
                            view->viewport()->render(&canvas);
                }
                sinceFlush = 0;
            }
        }
        cpu = processCpuSeconds() - start;
        textLength = form.textView()->document()->characterCount();
        hexLength = form.hexView()->document()->characterCount();
    }
    state.counters["cpu_per_data_second"] = cpu / seconds;
    state.counters["text_chars"] = static_cast<double>(textLength);
    state.counters["hex_chars"] = static_cast<double>(hexLength);
}
BENCHMARK(BM_TerminalMinuteAt115200)
    ->Args({64, 0, 1, 0})
    ->Args({256, 0, 1, 0})
    ->Args({256, 50, 1, 0})
    ->Args({256, 100, 1, 0})
    ->Args({256, 0, 0, 0})
    ->Args({256, 50, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return lumora::bench::runBenchmarks<QApplication>(argc, argv);
}
