// Cost of asking ONNX Runtime for its providers: the call made before every
// model load.
#include "inference/RuntimeInfo.h"

#include <benchmark/benchmark.h>

static void BM_AvailableProviders(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(availableExecutionProviders());
}
BENCHMARK(BM_AvailableProviders);

BENCHMARK_MAIN();
