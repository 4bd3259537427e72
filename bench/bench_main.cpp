/*
 * Runs the registered benchmarks, then prints for each requested pair the measured time divided by
 * the baseline's. RatioReporter keeps the normal console output and also stores times by benchmark
 * name, where the pairs are looked up once the run is over. Separately, replacing the global
 * operator new counts allocations across the whole program. Options must be read before the run,
 * as the overload taking argc does.
 */
#include "bench/bench_main.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <utility>

namespace {

// Atomic because operator new may be called from several threads at once.
std::atomic<std::uint64_t> allocations{0};

class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as means, and runs that failed, are left out. Repetitions share a name, so
      // the last one's time stands.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        real_ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  const std::map<std::string, double>& times() const { return real_ns_; }

 private:
  std::map<std::string, double> real_ns_;
};

}  // namespace

// The standard library's default operator new[] calls this one, so arrays are counted too.
void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would look like a failure here, so an empty request asks for
  // one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

std::uint64_t AllocationCount() {
  return allocations.load();
}

bool ReadBenchmarkOptions(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  // Initialize removes the options it knows and lowers argc, so whatever remains is reported as
  // unrecognized.
  return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

int RunBenchmarksWithRatios(int argc, char** argv, std::vector<RatioPair> ratios) {
  if (!ReadBenchmarkOptions(&argc, argv))
    return 1;
  return RunBenchmarksWithRatios(std::move(ratios));
}

int RunBenchmarksWithRatios(std::vector<RatioPair> ratios) {
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  for (const RatioPair& pair : ratios) {
    const auto m = reporter.times().find(pair.measured);
    const auto b = reporter.times().find(pair.baseline);
    // A benchmark that was filtered out or failed has no stored time; its pair is skipped, as is
    // one whose baseline of 0 cannot divide.
    if (m == reporter.times().end() || b == reporter.times().end() || b->second == 0)
      continue;
    std::printf("%-60s %.3fx\n", pair.label.c_str(), m->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
