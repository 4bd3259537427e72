// What the window's event loop does while its history is written: a whole self-test run at the
// fastest speed, its record, the history window opened, and the poll after the run, with the
// store a SQLite file (the baseline) and with a store that accepts the connection and never
// answers. Figures: the worst stall of the event loop (the longest a 1 ms timer's tick came late),
// the window thread's own processor time within that stall (the rest is the machine's other
// work), and the poll's period as seen. The history's files go to a temporary data folder of this
// run.
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "sim/emulated_hid_platform.h"
#include "tests/support/stalled_store.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

// The probe timer's period, and how long the loop is watched after the run has ended.
constexpr int kProbeMs = 1;
constexpr std::chrono::milliseconds kAfterRun{3000};
// libpq's own limit on the stalled store: longer than the whole scene.
constexpr std::chrono::seconds kStalledConnectTimeout{60};
constexpr double kNsPerMs = 1e6;

std::string scratch;  // the data folder of this run

// The calling thread's processor time, in nanoseconds.
std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  constexpr std::int64_t kNsPerS = 1'000'000'000;
  return static_cast<std::int64_t>(now.tv_sec) * kNsPerS + now.tv_nsec;
}

struct LoopFigures {
  double worst_stall_ms = 0;
  double worst_stall_cpu_ms = 0;
  double poll_mean_ms = 0;
  double poll_max_ms = 0;
  int polls = 0;
};

// Runs the window's event loop through a whole run and kAfterRun past its end, the history
// window opened as the run ends; what the probe and the poll saw meanwhile.
LoopFigures WatchRun(TMainForm& form) {
  QElapsedTimer clock;
  clock.start();
  std::int64_t last_probe = 0;
  std::int64_t last_cpu = 0;
  std::int64_t worst_gap = 0;
  std::int64_t worst_gap_cpu = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(kProbeMs);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const std::int64_t now = clock.nsecsElapsed();
    const std::int64_t cpu = ThreadCpuNs();
    if (now - last_probe > worst_gap) {
      worst_gap = now - last_probe;
      worst_gap_cpu = cpu - last_cpu;
    }
    last_probe = now;
    last_cpu = cpu;
  });
  std::vector<std::int64_t> poll_ticks;
  const auto poll_hook = QObject::connect(form.Timer1, &QTimer::timeout,
                                          [&] { poll_ticks.push_back(clock.nsecsElapsed()); });

  form.TrackBar1->setValue(form.TrackBar1->maximum());
  last_probe = clock.nsecsElapsed();
  last_cpu = ThreadCpuNs();
  probe.start();
  form.Button2Click();
  while (form.Timer2->isActive())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  form.ShowHistory();
  poll_ticks.clear();  // the poll's period after the run, when it is on again
  QElapsedTimer after;
  after.start();
  while (after.elapsed() < kAfterRun.count())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  probe.stop();
  QObject::disconnect(poll_hook);

  LoopFigures figures;
  figures.worst_stall_ms = static_cast<double>(worst_gap) / kNsPerMs - kProbeMs;
  figures.worst_stall_cpu_ms = static_cast<double>(worst_gap_cpu) / kNsPerMs;
  figures.polls = static_cast<int>(poll_ticks.size());
  std::int64_t longest = 0;
  for (std::size_t i = 1; i < poll_ticks.size(); ++i)
    longest = std::max(longest, poll_ticks[i] - poll_ticks[i - 1]);
  if (poll_ticks.size() > 1) {
    figures.poll_mean_ms = static_cast<double>(poll_ticks.back() - poll_ticks.front()) /
                           static_cast<double>(poll_ticks.size() - 1) / kNsPerMs;
  }
  figures.poll_max_ms = static_cast<double>(longest) / kNsPerMs;
  return figures;
}

void Report(benchmark::State& state, const LoopFigures& figures) {
  state.counters["worst_stall_ms"] = figures.worst_stall_ms;
  state.counters["worst_stall_cpu_ms"] = figures.worst_stall_cpu_ms;
  state.counters["poll_period_ms"] = figures.poll_mean_ms;
  state.counters["poll_period_max_ms"] = figures.poll_max_ms;
  state.counters["polls"] = figures.polls;
}

// The window on an emulated board in test mode, writing its history to uri.
std::unique_ptr<TMainForm> OpenWindow(EmulatedHidPlatform& hid, const std::string& uri) {
  app_dev = {};
  boot_dev = {};
  hid.add_board();
  auto form = std::make_unique<TMainForm>(nullptr, std::string{}, HistoryOptions{true, uri, true});
  form->Timer1Timer();
  form->Button1Click();
  form->Timer1Timer();
  return form;
}

void BM_WindowRun_SqliteStore(benchmark::State& state) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  auto form = OpenWindow(hid, scratch + "/window.sqlite");
  if (Tag(form->Button1) != 1)
    state.SkipWithError("the emulated board did not go to test mode");
  for (auto _ : state)
    Report(state, WatchRun(*form));
  form->close();
}
BENCHMARK(BM_WindowRun_SqliteStore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowRun_StalledStore(benchmark::State& state) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  StalledStore stalled(kStalledConnectTimeout);
  auto form = OpenWindow(hid, stalled.uri());
  if (Tag(form->Button1) != 1)
    state.SkipWithError("the emulated board did not go to test mode");
  for (auto _ : state)
    Report(state, WatchRun(*form));
  state.counters["store_connections"] = stalled.connections();
  // The store lets go, so that the window's records end in the spool at once.
  stalled.release();
  form->close();
  form.reset();
}
BENCHMARK(BM_WindowRun_StalledStore)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string folder = std::filesystem::temp_directory_path() / "tv7r45-window-bench.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("window_history_bench: no temporary folder");
    return 1;
  }
  scratch = folder;
  setenv("XDG_DATA_HOME", scratch.c_str(), 1);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  const int result = RunBenchmarksWithRatios(argc, argv, {});
  std::filesystem::remove_all(scratch);
  return result;
}
