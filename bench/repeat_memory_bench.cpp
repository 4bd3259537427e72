// The peak memory of `tv7r45-cli test --repeat N` against emulated boards, reports and record
// included: the program is run for a short and a long run, and the difference of its peak
// resident sizes over the difference of repetitions is what each repetition costs. A run whose
// memory does not grow with its length shows about 0 KiB a repetition.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_main.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kShortRun = 50;
constexpr int kLongRun = 500;

// The program's peak resident size in KiB after one run of `repetitions`; -1 when it failed.
long PeakKiB(const fs::path& folder, int repetitions) {
  const std::string cli = TV7R45_CLI_PATH;
  const std::vector<std::string> args = {cli,
                                         "--simulate",
                                         "--history",
                                         (folder / "history.sqlite").string(),
                                         "test",
                                         "--repeat",
                                         std::to_string(repetitions),
                                         "--settle",
                                         "0",
                                         "--json",
                                         (folder / "run.json").string(),
                                         "--junit",
                                         (folder / "run.xml").string()};
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

void BM_TestRepeatMemory(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("tv7r45_repeat_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The spool, should the store refuse a record, stays in the bench's own folder.
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  long short_peak = 0, long_peak = 0;
  for (auto _ : state) {
    short_peak = PeakKiB(folder, kShortRun);
    long_peak = PeakKiB(folder, kLongRun);
    if (short_peak < 0 || long_peak < 0) {
      state.SkipWithError("the program did not run to a pass");
      break;
    }
  }
  fs::remove_all(folder);
  state.counters["peak_kib_short"] = static_cast<double>(short_peak);
  state.counters["peak_kib_long"] = static_cast<double>(long_peak);
  state.counters["kib_per_repetition"] =
      static_cast<double>(long_peak - short_peak) / (kLongRun - kShortRun);
}
BENCHMARK(BM_TestRepeatMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, {});
}
