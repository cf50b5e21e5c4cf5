#include "KorvaneLoopback.h"

#include <benchmark/benchmark.h>

// Every listener the user edits goes through this check on each keystroke.
static void BM_NormalizedAddress(benchmark::State& state)
{
    const QString text = QStringLiteral("  LocalHost:08080 ");
    const QString label = QStringLiteral("HTTP proxy");
    for (auto _ : state)
        benchmark::DoNotOptimize(KorvaneLoopback::normalizedAddress(text, label));
}
BENCHMARK(BM_NormalizedAddress);

BENCHMARK_MAIN();
