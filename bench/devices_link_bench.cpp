// The device layer on the instrument simulator, through a pseudo-terminal and
// the real port, reader thread and queue: time to wake and identify an
// instrument, and file download and upload throughput at 115200 baud.
// A pseudo-terminal does not pace bytes to the baud rate, so the figures show
// what the software path costs; a real line carries about 11.5 kB/s.
#include "tests/devices/TestDevice.h"

#include "bench/BenchMain.h"
#include "platform/ComPortTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr int comNumber = 12;
constexpr int lineBaud = 115200;

class Bench {
public:
    Bench()
    {
        sim.setBaud(lineBaud);
        ComPortTable::setDevicePath(comNumber, sim.portPath());
        ports = std::make_unique<TPortArray>(8);
        portArray = ports.get();
        device = std::make_unique<TestDevice>();
        device->setPort(ports->findPort(QStringLiteral("Com") + QString::number(comNumber)));
        device->setBaud(lineBaud);
    }
    ~Bench()
    {
        device.reset();
        portArray = nullptr;
        ports.reset();
        ComPortTable::setDevicePath(comNumber, QString());
    }
    bool connect() { return device->connect(false) && device->identify(); }

    InstrumentSimulator sim;
    std::unique_ptr<TPortArray> ports;
    std::unique_ptr<TestDevice> device;
    QTemporaryDir dir;
};

void BM_ConnectAndIdentify(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench.connect()) {
            state.SkipWithError("no connection");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bench.device->disconnect();
        bench.device->setPort(bench.device->getPort()); // the handler back, as the connect dialog does
    }
}
BENCHMARK(BM_ConnectAndIdentify)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Download(benchmark::State& state)
{
    Bench bench;
    const int size = static_cast<int>(state.range(0));
    QByteArray contents(size, '\0');
    for (int i = 0; i < size; ++i)
        contents[i] = static_cast<char>(i * 31);
    bench.sim.putFile("DATA.BIN", contents);
    if (!bench.connect()) {
        state.SkipWithError("no connection");
        return;
    }
    const QString local = bench.dir.filePath("DATA.BIN");
    for (auto _ : state) {
        if (!bench.device->receiveFile(local, size, true)) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Download)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Upload(benchmark::State& state)
{
    Bench bench;
    const int size = static_cast<int>(state.range(0));
    const QString local = bench.dir.filePath("UP.TXT");
    QByteArray text;
    while (text.size() < size)
        text += "2026-12-14 10:15:00,412.5,0.0123,0.0456,0.0789,0.1011,0.1213,0.1415,0.1617\r\n";
    text.truncate(size);
    QFile file(local);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    if (!bench.connect()) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        if (!bench.device->sendFile(local)) {
            state.SkipWithError("upload failed");
            break;
        }
        bench.sim.waitFor([&] { return bench.sim.hasFile("UP.TXT"); }, std::chrono::seconds(10));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Upload)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return lumora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
