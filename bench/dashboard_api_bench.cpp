// The dashboard's API over a store with rows written behind the program's back, in a SQLite file:
// 20,000 stations of one run each, and one run of 2,000,000 steps. Times of /api/runs (its first
// page, and every page in turn) and /api/runs/<id>, and the process's peak resident memory after
// each (a counter: it only grows, so read each benchmark alone with --benchmark_filter).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "bench/bench_main.h"
#include "history/history_store.h"
#include "web/dashboard.h"

namespace {

// Builds one SQLite store, then times dashboard requests against it by calling the respond method
// directly, with no socket in between. TheLine fills the store on its first use and hands every
// benchmark the same path and long-run id. main forces that fill before the benchmarks start, so
// it falls outside their timings, and removes the store's files after they finish. Each benchmark
// opens its own StoreAccess and Dashboard on that path and reports the process's peak memory
// beside its time.
constexpr int kStations = 20'000;
constexpr std::int64_t kLongRunSteps = 2'000'000;
constexpr int kPlanSteps = 23;

// The high-water mark covers the whole process, so the memory used while filling the store in
// TheLine is already part of the first figure.
double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Only the station differs between runs: they all share one start time and a finish 12 seconds
// later.
SelfTestRun Run(const std::string& station) {
  SelfTestRun run;
  run.station = station;
  run.program_version = "2.6";
  run.board_path = "/dev/hidraw4";
  run.app_version = "4.12";
  run.started = *ParseIsoTime("2026-12-01T08:00:00Z");
  run.finished = run.started + std::chrono::seconds(12);
  return run;
}

// The long run's steps, a chunk at a time.
class ManySteps final : public StepSource {
 public:
  // Starts again from the first step, so the same source can be read more than once.
  HistoryResult<bool> rewind() override {
    given_ = 0;
    return true;
  }
  // Hands out up to 4,096 steps a call, so the two million are never in memory together here. The
  // 489th call gives the last 1,152; a call after that leaves the chunk empty and still returns
  // true.
  HistoryResult<bool> next(std::vector<TestStepRecord>& chunk) override {
    chunk.clear();
    for (int i = 0; i < 4096 && given_ < kLongRunSteps; ++i, ++given_)
      chunk.push_back({static_cast<int>(given_ / kPlanSteps) + 1,
                       static_cast<int>(given_ % kPlanSteps) + 1,
                       "K1",
                       "X1",
                       StepVerdict::Pass,
                       {},
                       {},
                       {},
                       {},
                       {}});
    return true;
  }

 private:
  std::int64_t given_ = 0;
};

struct Line {
  std::string path;
  std::int64_t long_run = 0;
};

// Made once for the program; main removes it at the end.
const Line& TheLine() {
  static const Line line = [] {
    Line made;
    made.path = (std::filesystem::temp_directory_path() /
                 ("tv7r45-api-bench-" + std::to_string(getpid()) + ".sqlite"))
                    .string();
    auto store = OpenHistoryStore(made.path);
    if (!store) {
      std::fprintf(stderr, "%s\n", store.error().message.c_str());
      std::exit(1);
    }
    for (int i = 0; i < kStations; ++i)
      (void)store.value()->record_run(Run("forged-" + std::to_string(i)));
    ManySteps steps;
    auto id = store.value()->record_run(Run("looped"), steps);
    // The id stays 0 when the long run could not be recorded.
    made.long_run = id ? id.value() : 0;
    return made;
  }();
  return line;
}

WebResponse Get(Dashboard& dashboard, const std::string& path,
                std::vector<std::pair<std::string, std::string>> params = {}) {
  return dashboard.respond({"GET", path, std::move(params), "127.0.0.1", "", ""});
}

void BM_RunsFirstPage(benchmark::State& state) {
  StoreAccess access(TheLine().path);
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes = Get(dashboard, "/api/runs").body.size();
  state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_RunsFirstPage)->Unit(benchmark::kMillisecond);

void BM_RunsEveryPage(benchmark::State& state) {
  StoreAccess access(TheLine().path);
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  int pages = 0;
  for (auto _ : state) {
    // Reset for each iteration, so the counter holds the pages of one walk and not a sum.
    pages = 0;
    std::optional<std::string> after;
    for (;;) {
      std::vector<std::pair<std::string, std::string>> params;
      if (after)
        params.emplace_back("after", *after);
      const nlohmann::json body = nlohmann::json::parse(Get(dashboard, "/api/runs", params).body);
      ++pages;
      // A next_after that is not a string marks the last page; otherwise it goes back as the after
      // parameter of the next request. Parsing the JSON is part of the measured time.
      if (!body["next_after"].is_string())
        break;
      after = body["next_after"].get<std::string>();
    }
  }
  state.counters["pages"] = pages;
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_RunsEveryPage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LongRun(benchmark::State& state) {
  StoreAccess access(TheLine().path);
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  const std::string path = "/api/runs/" + std::to_string(TheLine().long_run);
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes = Get(dashboard, path).body.size();
  state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024.0;
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_LongRun)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before TheLine, so that --help or an unknown option ends the program with no store
  // made.
  if (!ReadBenchmarkOptions(&argc, argv))
    return 1;
  const std::string path = TheLine().path;
  const int code = RunBenchmarksWithRatios({});
  // The error_code overload keeps remove from throwing, so a failed removal does not change the
  // exit code. SQLite's -wal and -shm companions may not exist.
  std::error_code ignored;
  for (const char* end : {"", "-wal", "-shm"})
    std::filesystem::remove(path + end, ignored);
  return code;
}
