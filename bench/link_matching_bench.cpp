// Reply matching throughput: a recorded-looking instrument stream (text
// records, prompts and binary frames) offered byte by byte to a port's queue
// holding four pending commands, as the reader thread does. Target: at least
// 100 MB/s on one core.
#include "link/CommandClasses.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <memory>
#include <vector>

namespace {

using lumora::TCommand;
using lumora::TCommandCollection;

QByteArray instrumentStream()
{
    QByteArray stream;
    int frame = 0;
    while (stream.size() < (1 << 20)) {
        stream += "SATNER0123,12.345,-1.5e+3,0.00042,17.0,21.5,1013.2\r\n";
        stream += "Integration time 128 ms, gain 2\r\n";
        if (++frame % 4 == 0) {
            // A binary frame: type byte, 132 bytes of values.
            stream += '\x01';
            for (int i = 0; i < 132; ++i)
                stream += static_cast<char>((i * 37 + frame) & 0xFF);
        }
        if (frame % 16 == 0)
            stream += "Changing to 57600 BAUD\r\nS>";
    }
    return stream;
}

struct PendingCommands {
    std::vector<std::unique_ptr<TCommand>> commands;
    TCommandCollection queue;

    PendingCommands()
    {
        auto listener = std::make_unique<TCommand>(QString(), QByteArray(), 11000, 0, 0);
        listener->addMatch(QByteArray("[Header]%*]%~"), 11001, true);
        listener->addMatch(QByteArray("[Data]%~"), 11002, true);
        auto frames
            = std::make_unique<TCommand>(QStringLiteral("Acquire"), QByteArray("A\r"), 11010, 1, 130000);
        frames->addMatch(QByteArray("\x01%b\x84", 4), 11011, false);
        frames->addMatch(QByteArray("%~S>"), 11012, true);
        auto baud = std::make_unique<TCommand>(QStringLiteral("Baud"), QByteArray("B\r"), 11020, 1, 2000);
        baud->addMatch(QByteArray("Changing to %d BAUD%~"), 11021, true);
        auto id = std::make_unique<TCommand>(QStringLiteral("ID"), QByteArray("ID\r"), 11030, 1, 2000);
        id->addMatch(QByteArray("ID=%$%$%$%$%~"), 11031, false);
        id->addMatch(QByteArray("Firmware %d%~"), 11032, true);
        commands.push_back(std::move(listener));
        commands.push_back(std::move(frames));
        commands.push_back(std::move(baud));
        commands.push_back(std::move(id));
        requeue();
    }

    // Completed commands leave the queue; put them back so four stay pending.
    void requeue()
    {
        for (const auto& c : commands)
            queue.addUnique(c.get());
    }
};

void BM_MatchStreamThroughFourCommands(benchmark::State& state)
{
    const QByteArray stream = instrumentStream();
    PendingCommands pending;
    int64_t completions = 0;
    for (auto _ : state) {
        int previous = 0;
        for (char c : stream) {
            const int result = pending.queue.checkMatch(static_cast<uint8_t>(c));
            if (result > 0) {
                ++completions;
                if (pending.queue.count() < 4)
                    pending.requeue();
            } else if (result == 0 && previous == -2) {
                pending.queue.clearFailedMatches(); // as the reader thread does after re-feeding
            }
            previous = result;
        }
        benchmark::DoNotOptimize(completions);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["completions/MB"]
        = benchmark::Counter(static_cast<double>(completions) / state.iterations() / (stream.size() / 1e6));
}
BENCHMARK(BM_MatchStreamThroughFourCommands)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
