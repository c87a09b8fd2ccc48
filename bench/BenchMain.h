#pragma once

#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

#include <ctime>

namespace quillmark::bench {

// The calling thread's own CPU time in milliseconds: what a thread spent, apart from the time it waited.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The body of a benchmark program's main: a Qt application of type App (offscreen, unless the environment
// names a platform), then the benchmarks the command line selects. `prepare` runs once the application
// exists and before the first benchmark, for set-up that should not count in the first one's figures.
template <typename App = QApplication, typename Prepare = void (*)()>
int runBenchmarks(
    int argc, char** argv, Prepare prepare = [] {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    prepare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quillmark::bench
