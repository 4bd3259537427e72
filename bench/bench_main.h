// Shared pieces of the benchmark programs: an allocation counter and a main that prints, after
// the usual table, the ratios between named pairs of benchmarks measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Heap allocations made by this process so far (operator new is counted in bench_main.cpp).
std::uint64_t AllocationCount();

// A ratio to print: real time of `measured` over real time of `baseline`.
struct RatioPair {
  std::string label;
  std::string measured;
  std::string baseline;
};

// Runs the registered benchmarks and prints the ratios. Returns main's exit code.
int RunBenchmarksWithRatios(int argc, char** argv, std::vector<RatioPair> ratios);
