// One poll tick in the application state, exchanges and drawing, against the emulated board.
#include <QApplication>
#include <QTimer>
#include <chrono>

#include "bench/bench_main.h"
#include "sim/emulated_hid_platform.h"
#include "ui/unit1.h"

namespace {

constexpr double kPollPeriodNs = 300e6;

void BM_PollTick(benchmark::State& state) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  // The board is added before the form is built, because the check below expects it connected
  // before any tick has run.
  hid.add_board();
  TMainForm form;
  form.Timer1->stop();
  if (!app_dev.connected)
    state.SkipWithError("the emulated board was not identified");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    form.Timer1Timer();
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  // Mean tick as a share of the period: 1,000 ticks in 3e9 ns are 3e6 ns each, which gives 1.
  state.counters["%_of_300ms"] =
      100.0 * elapsed.count() / static_cast<double>(state.iterations()) / kPollPeriodNs;
  form.close();
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin when constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt sees only the program name, so benchmark flags stay in argv.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  return RunBenchmarksWithRatios(argc, argv, {});
}
