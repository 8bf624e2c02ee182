// The main() every benchmark shares: an application object of the kind the
// benchmark needs, windows drawn on the offscreen platform unless
// QT_QPA_PLATFORM names another, then the benchmarks the command line selects.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <functional>

namespace lumora::bench {

// `prepare` runs once the application exists, before the first benchmark
// (what needs the application, such as the locale-free numbers).
template <class Application>
int runBenchmarks(int argc, char** argv, const std::function<void()>& prepare = {})
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Application app(argc, argv);
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lumora::bench
