// The command line's figures against their floors, with emulated boards whose every transfer
// takes 1 ms, as a real board's does:
//   test:       wall time over 92 sequencer ticks x settle + the transfers at 1 ms each;
//   test --all: four boards at once over one board alone, measured in the same run;
//   flash:      upload, restart and verification over the upload's transfers at 1 ms each.
#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "cli/console.h"
#include "cli/flash.h"
#include "cli/self_test.h"
#include "resources/embedded_image.h"
#include "sim/emulated_event_source.h"
#include "sim/emulated_hid_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto kTransfer = std::chrono::milliseconds(1);
constexpr int kSettleMs = 20;
constexpr int kPlanTicks = 92;  // 23 steps of 4 ticks on an intact harness

// Runs the self-test on every board at once, one thread a board, as `test --all` does.
Ms TestBoards(EmulatedHidPlatform& hid, const std::vector<EmulatedHidPlatform::DeviceId>& ids) {
  const TestSettings settings{std::nullopt, 1, std::chrono::milliseconds(kSettleMs), ""};
  const auto started = Clock::now();
  {
    std::vector<std::jthread> runs;
    for (const auto id : ids) {
      runs.emplace_back([&hid, &settings, id] {
        const TestReport report = RunSelfTest({hid.path(id), ""}, settings, {});
        if (report.outcome != RunResult::Pass)
          std::abort();
      });
    }
  }
  return Clock::now() - started;
}

void BM_TestAgainstFloor(benchmark::State& state) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  const auto id = hid.add_board();
  hid.set_transfer_delay(kTransfer);
  double ratio = 0, own = 0, transfers = 0;
  for (auto _ : state) {
    const auto before = hid.transfer_count();
    const Ms took = TestBoards(hid, {id});
    transfers = static_cast<double>(hid.transfer_count() - before);
    const double floor = kPlanTicks * kSettleMs + transfers * Ms(kTransfer).count();
    ratio = took.count() / floor;
    // The loop waits `settle` only after a switch of the outputs: 46 waits, not 92.
    own = took.count() / (kPlanTicks / 2 * kSettleMs + transfers * Ms(kTransfer).count());
    state.SetIterationTime(took.count() / 1000);
  }
  state.counters["transfers"] = transfers;
  state.counters["x_floor_92ticks"] = ratio;
  state.counters["x_floor_46waits"] = own;
}
BENCHMARK(BM_TestAgainstFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TestAllFourBoards(benchmark::State& state) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  std::vector<EmulatedHidPlatform::DeviceId> ids;
  for (int i = 0; i < 4; ++i)
    ids.push_back(hid.add_board());
  hid.set_transfer_delay(kTransfer);
  double ratio = 0;
  for (auto _ : state) {
    const Ms one = TestBoards(hid, {ids[0]});
    const Ms four = TestBoards(hid, ids);
    ratio = four.count() / one.count();
    state.SetIterationTime(four.count() / 1000);
  }
  state.counters["x_one_board"] = ratio;
}
BENCHMARK(BM_TestAllFourBoards)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FlashAgainstTransfers(benchmark::State& state) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  const auto id = hid.add_board(FirmwareKind::Bootloader);
  hid.set_transfer_delay(kTransfer);
  EmulatedEventSource events(hid);
  Console console(false, true);
  const std::span<const std::uint8_t> image = EmbeddedImageBytes();
  FlashSettings settings;
  settings.image = image;
  settings.expected_version = BoardEmulator::kDefaultUpdateVersion;
  // The upload alone: a header and one report a 64 bytes.
  const double upload_reports = 1 + static_cast<double>((image.size() + 63) / 64);
  double ratio = 0, raw_ratio = 0;
  for (auto _ : state) {
    // The raw transport in the same run: as many bare transfers, each with its 1 ms.
    FeatureReport report{};
    const THandle raw = hid.open(hid.path(id));
    const auto raw_started = Clock::now();
    for (int i = 0; i < static_cast<int>(upload_reports); ++i)
      hid.set_feature(raw, report);
    const Ms raw_took = Clock::now() - raw_started;
    hid.close(raw);
    hid.board(id).restart(FirmwareKind::Bootloader);

    const auto started = Clock::now();
    const FlashReport flashed = RunFlash(settings, events, console);
    const Ms took = Clock::now() - started;
    if (flashed.failure)
      std::abort();
    ratio = took.count() / (upload_reports * Ms(kTransfer).count());
    raw_ratio = took.count() / raw_took.count();
    state.SetIterationTime(took.count() / 1000);
    hid.board(id).restart(FirmwareKind::Bootloader);
  }
  state.counters["x_transfers_1ms"] = ratio;
  state.counters["x_raw_transport"] = raw_ratio;
}
BENCHMARK(BM_FlashAgainstTransfers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, {});
}
