#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

// Like BENCHMARK_MAIN, with a QCoreApplication for the code under measure that needs an event
// loop, threads of Qt's pool or the application's folders.
#define KORVANE_BENCHMARK_MAIN()                                    \
    int main(int argc, char** argv)                                 \
    {                                                               \
        QCoreApplication app(argc, argv);                           \
        benchmark::Initialize(&argc, argv);                         \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))     \
            return 1;                                               \
        benchmark::RunSpecifiedBenchmarks();                        \
        benchmark::Shutdown();                                      \
        return 0;                                                   \
    }
