// What the rows of the Google Benchmark run share: their counters and the
// registration of each family of rows.
#pragma once

#include <benchmark/benchmark.h>

#include "bench_cases.h"

namespace tarnwick::bench {

// Destination megapixels and source megabytes per second.
void SetRateCounters(benchmark::State& state, const Case& c);

// Registration of each family of rows; names are "<family>/<case>".
void RegisterScalerBenchmarks();
void RegisterPeerBenchmarks();

}  // namespace tarnwick::bench
