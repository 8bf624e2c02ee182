// Throughput of the byte-level primitives on the receive path: CRC-16 over
// instrument frames and XMODEM blocks, and the reader thread's ring.
#include "link/CircularBuffer.h"
#include "link/Crc16.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<uint8_t> testBytes(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

void BM_Crc16(benchmark::State& state)
{
    const auto data = testBytes(static_cast<size_t>(state.range(0)));
    uint16_t crc = 0;
    for (auto _ : state) {
        crc = lumora::crc16(data.data(), static_cast<int>(data.size()), crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(128)->Arg(1024)->Arg(65536);

// The reader thread's pattern: append a read, then hand it over, in the 64 KiB ring.
void BM_RingWriteRead(benchmark::State& state)
{
    const uint32_t chunk = static_cast<uint32_t>(state.range(0));
    const auto data = testBytes(chunk);
    std::vector<uint8_t> out(chunk);
    lumora::QCircularBuffer ring(65536);
    for (auto _ : state) {
        ring.write(data.data(), chunk);
        benchmark::DoNotOptimize(ring.read(out.data(), chunk));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
}
BENCHMARK(BM_RingWriteRead)->Arg(1000)->Arg(4096)->Arg(61440);

// Byte-by-byte look at held bytes, as the reader thread feeds the matchers.
void BM_RingPeek(benchmark::State& state)
{
    const auto data = testBytes(60000);
    lumora::QCircularBuffer ring(65536);
    ring.write(data.data(), 30000);
    ring.read(nullptr, 30000);
    ring.write(data.data(), 60000); // held bytes wrap the end of the storage
    for (auto _ : state) {
        unsigned sum = 0;
        for (uint32_t i = 0; i < 60000; ++i)
            sum += ring.peek(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 60000);
}
BENCHMARK(BM_RingPeek);

} // namespace

BENCHMARK_MAIN();
