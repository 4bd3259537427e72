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

// Reads the benchmark options; --help prints them and ends the program here, so a program that
// starts servers for its benchmarks reads them first. False on an option it does not know.
bool ReadBenchmarkOptions(int* argc, char** argv);

// Runs the registered benchmarks and prints the ratios. Returns main's exit code.
int RunBenchmarksWithRatios(std::vector<RatioPair> ratios);
// Both of the above.
int RunBenchmarksWithRatios(int argc, char** argv, std::vector<RatioPair> ratios);
