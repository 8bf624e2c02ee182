// The desktop window's start-up with a desktop file of 20 icons (15
// instruments, 5 graphs): from making the window to its first paint, with
// the configuration file read, the devices and their command menus made and
// the views sorted. Also the process's resident memory once the desktop idles.
#include "tests/desktop/DesktopTestSupport.h"

#include "base/Global.h"
#include "bench/BenchMain.h"
#include "desktop/Preferences.h"
#include "desktop/ui/DesktopForm.h"
#include "platform/Locale.h"
#include "platform/RegDef.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace lumora;
using namespace lumora::test;

namespace {

constexpr int deviceCount = 15;
constexpr int graphCount = 5;

double residentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

QString writeDesktopFile(const QString& folder)
{
    QByteArray text = "[Lumora]\r\nsaveConfig=0\r\n";
    for (int i = 1; i <= deviceCount; ++i)
        text += "[Nereon " + QByteArray::number(i)
            + "]\r\nType=1\r\nDeviceType=Nereon\r\nImage=Devices/Nereon/Nereon2.bmp\r\n"
              "Port=Com"
            + QByteArray::number(i)
            + "\r\nPortBaud=9600\r\nLeft=0.1\r\nTop=0.1\r\nWidth=0.4\r\n"
              "Height=0.4\r\nVisible=0\r\n";
    for (int i = 1; i <= graphCount; ++i)
        text += "[Graph " + QByteArray::number(i) + "]\r\nType=2\r\nImage=Icons/Graph32.bmp\r\n";
    const QString name = folder + QStringLiteral("/Config/Bench.lum");
    QDir().mkpath(folder + QStringLiteral("/Config"));
    QFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return name;
}

void BM_DesktopStartUp(benchmark::State& state)
{
    InstrumentSimulator sim;
    for (int i = 1; i <= deviceCount; ++i)
        ComPortTable::setDevicePath(i, sim.portPath());
    FactoriesGuard factories;
    QTemporaryDir dir;
    const QString file = writeDesktopFile(dir.path());
    TRegDef reg;
    reg.openKey(settingsKeyPath(programVersion, TLumDesktopForm::registrySection), true);
    reg.writeString(QStringLiteral("INIFile"), file);
    double megabytes = 0;
    int icons = 0;
    for (auto _ : state) {
        applicationClosing = false;
        const auto start = std::chrono::steady_clock::now();
        auto form = std::make_unique<TLumDesktopForm>();
        form->startUp();
        form->show();
        QApplication::processEvents(); // the first paint
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        icons = form->visibleModel().count();
        delay(200); // idle a moment
        megabytes = residentMegabytes();
        form.reset();
    }
    state.counters["icons"] = icons;
    state.counters["idle_MB"] = megabytes;
    for (int i = 1; i <= deviceCount; ++i)
        ComPortTable::setDevicePath(i, QString());
    applicationClosing = false;
}
BENCHMARK(BM_DesktopStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // A private data folder and settings: never the user's own.
    QTemporaryDir home;
    setenv("LUMORA_DATA_DIR", home.path().toLocal8Bit().constData(), 0);
    setenv("LUMORA_SETTINGS_FILE", (home.path() + "/settings.ini").toLocal8Bit().constData(), 0);
    setenv("LUMORA_MACHINE_SETTINGS_FILE", (home.path() + "/machine.ini").toLocal8Bit().constData(), 0);
    return lumora::bench::runBenchmarks<QApplication>(argc, argv, useLocaleFreeNumbers);
}
