// The self-test's own cost: a whole-plan run with the tick timer taken out, at zero transfer
// delay (the sequencer and channel alone), and with 1 ms per transfer and the 1 ms read pauses
// (the floor that a run on a real board could reach).
#include <chrono>

#include "bench/bench_main.h"
#include "board/identification.h"
#include "board/test_sequencer.h"
#include "sim/emulated_hid_platform.h"

namespace {

struct QuietPanel final : HeadlessTestPanel {
  bool whole_plan() const override { return true; }
  bool repeat() const override { return false; }
  int selected_row() const override { return 1; }
  void show_verdict(int, bool passed) override { failures += passed ? 0 : 1; }
  int failures = 0;
};

void BM_WholePlanRun(benchmark::State& state) {
  const auto delay = std::chrono::microseconds(state.range(0));
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  hid.add_board();
  app_dev = {false, kBoardVendorId, kBoardProductId, 0, 0, 0};
  THandle handle = INVALID_HANDLE_VALUE;
  IdentifyBoard(handle, doInsert);
  SendCommand(handle, {CMD_SET_MODE, 0, MODE_TEST});
  hid.set_transfer_delay(delay);

  QuietPanel panel;
  TestSequencer sequencer(panel);
  sequencer.set_read_pause(delay);
  std::int64_t ticks = 0;
  for (auto _ : state) {
    sequencer.start(handle);
    while (sequencer.running()) {
      sequencer.tick(handle);
      ++ticks;
    }
  }
  state.counters["ticks/run"] =
      benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kAvgIterations);
  state.counters["ns/tick"] = benchmark::Counter(
      static_cast<double>(ticks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["failures"] = panel.failures;
  state.counters["fastest_timer_ms"] = 23 * 4 * 20;
  CloseDevice(handle);
}
BENCHMARK(BM_WholePlanRun)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholePlanRun)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, {});
}
