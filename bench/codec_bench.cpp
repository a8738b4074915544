#include <benchmark/benchmark.h>
BENCHMARK_MAIN(); // replaced by the codec benchmark
