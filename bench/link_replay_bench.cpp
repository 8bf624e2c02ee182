// The whole reader path: a 50 MB raw file replayed through a file port, its
// reader thread, the ring, the reply matching and the hand-over to a handler
// on the main thread that counts the bytes. Includes the 100 ms pause that
// ends every replay.
#include "link/PortClasses.h"

#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 replaySize = 50 * 1024 * 1024;

class CountingDevice : public lumora::IPortDevice, public lumora::IDataHandler {
public:
    void handleData(const uint8_t*, int length, int code) override
    {
        bytes += length;
        if (code == -3) {
            ended = true;
            port_->setDataHandler(nullptr);
            port_->setDevice(nullptr); // closes the replay port, as a device does
        }
    }
    void attach(lumora::TPort* port)
    {
        port_ = port;
        port->setDevice(this);
        port->setDataHandler(this);
    }
    void commandFinished(int) override { }
    void updateStatus() override { }
    void initialize(bool, bool) override { }
    QString captureDeviceType() const override { return {}; }
    QString captureSerial() const override { return {}; }

    int64_t bytes = 0;
    bool ended = false;

private:
    lumora::TPort* port_ = nullptr;
};

const QString& replayFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString name = dir.filePath(QStringLiteral("replay.raw"));
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, 0);
        for (qint64 written = 0; written < replaySize; written += block.size()) {
            for (int i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((written + i) * 31 + 7);
            file.write(block);
        }
        return name;
    }();
    return path;
}

void BM_ReplayFile(benchmark::State& state)
{
    const QString& path = replayFile();
    // With a listener queued the way an instrument's unsolicited output is caught.
    lumora::TCommand listener(QString(), QByteArray(), 1, 0, 0);
    listener.addMatch(QByteArray("SATHSE%w"), 5, true);
    for (auto _ : state) {
        lumora::TPortArray ports(0);
        CountingDevice device;
        lumora::TPort* port = ports.addFilePort(path);
        device.attach(port);
        if (state.range(0))
            port->addCommand(&listener);
        port->open();
        while (!device.ended)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // lets the port go
        if (device.bytes != replaySize)
            state.SkipWithError("bytes lost");
    }
    state.SetBytesProcessed(state.iterations() * replaySize);
}
BENCHMARK(BM_ReplayFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dataDir;
    setenv("LUMORA_DATA_DIR", dataDir.path().toLocal8Bit().constData(), 0);
    return lumora::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
