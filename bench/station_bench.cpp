// The station's figures, with emulated boards whose every transfer takes 1 ms, as a real board's
// does, and an operator who takes each judged board out and plugs the next after a random pause:
//   units per minute:  8 slots over 1 slot, measured in the same run;
//   arrival to first step: what the station adds between a board's arrival and the first step
//     of its test, beyond identifying it and the step itself (each measured alone);
//   memory: the resident size after 100 units and after 1,000 in one station run;
//   a stalled store: what a store that accepts connections and never answers (the history and
//     the units' look-ups) adds to arrival -> first step and to last step -> verdict, with 1
//     and 8 slots, against the same station without a history.
// And the same through an emulated shift (--simulate-scenario's player): units per minute with 8
// slots over 1, and the resident size after 1,000 and 10,000 units with the peak.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "cli/station_command.h"
#include "cli/station_lookup.h"
#include "cli/station_records.h"
#include "cli/stop_request.h"
#include "data/define.h"
#include "sim/emulated_event_source.h"
#include "sim/emulated_hid_platform.h"
#include "sim/scenario_player.h"
#include "tests/support/stalled_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr auto kTransfer = std::chrono::milliseconds(1);
constexpr int kSettleMs = 20;
// The operator's pause between taking a board out and plugging the next, at most.
constexpr int kMaxOperatorPauseMs = 50;
constexpr std::uint32_t kSeed = 25;

// A station over `slots` ports, each with two boards that the operator plugs in turn: a judged
// board is taken out and the other plugged after a random pause. Ends after `units` verdicts.
class StationBench {
 public:
  // store_uri: the history (records and look-ups by the boards' serials), spooled into
  // spool_folder; none: no history.
  StationBench(int slots, int settle_ms, const std::string* store_uri = nullptr,
               const std::string& spool_folder = {})
      : output_(console_, *events_, ScreenSettings{}) {
    for (int slot = 0; slot < slots; ++slot) {
      const std::string port = "bench-" + std::to_string(slot);
      for (int i = 0; i < 2; ++i) {
        const auto id = hid_.add_board(FirmwareKind::MarkedApplication, false);
        hid_.set_port(id, port);
        boards_[port].push_back(id);
        version_ = hid_.board(id).app_version();
      }
    }
    hid_.set_transfer_delay(kTransfer);
    settings_.station = "bench";
    settings_.expected_version = version_;
    settings_.settle = std::chrono::milliseconds(settle_ms);
    if (store_uri == nullptr) {
      shared_.emplace(settings_, output_, presence_, ids_, UnitRunsLookup{}, RecordKeeper{});
      return;
    }
    settings_.ids = DutIdSource::Serial;
    records_.emplace(true, *store_uri, true, console_, spool_folder);
    RecordKeeper keeper{.run = [this](TestReport report) { records_->keep_run(report); },
                        .flash = {}};
    shared_.emplace(settings_, output_, presence_, ids_, HistoryLookup(true, *store_uri),
                    std::move(keeper));
  }

  // Runs until `units` verdicts; calls `at_unit(n)` after each (from the operator's thread).
  Ms run(int units, const std::function<void(int)>& at_unit = {}) {
    RequestStop(false);
    const auto started = Clock::now();
    std::thread station([this] { RunStation(*shared_, source_); });
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> pause(0, kMaxOperatorPauseMs);
    for (const auto& [port, ids] : boards_)
      hid_.plug(ids[0]);
    int judged = 0;
    while (judged < units) {
      std::string slot;
      {
        std::unique_lock lock(mutex_);
        verdict_.wait(lock, [&] { return !judged_slots_.empty(); });
        slot = judged_slots_.front();
        judged_slots_.pop_front();
      }
      ++judged;
      if (at_unit)
        at_unit(judged);
      auto& ids = boards_[slot];
      hid_.unplug(ids[0]);
      std::swap(ids[0], ids[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
      plugged_at_[slot] = Clock::now();
      hid_.plug(ids[0]);
    }
    const Ms took = Clock::now() - started;
    RequestStop(true);
    station.join();
    RequestStop(false);
    return took;
  }

  // From each arrival (the operator's plug) to the first step's event, in ms.
  std::vector<double> arrival_to_first_step() const {
    const std::lock_guard guard(mutex_);
    return first_step_;
  }
  // From each last step's event to its verdict's, in ms.
  std::vector<double> last_step_to_verdict() const {
    const std::lock_guard guard(mutex_);
    return verdict_after_;
  }

  EmulatedHidPlatform& hid() { return hid_; }

 private:
  void take(const std::string& line) {
    const auto event = nlohmann::json::parse(line);
    const std::string slot = event["slot"];
    const std::lock_guard guard(mutex_);
    if (event["event"] == "verdict") {
      if (const auto last = last_step_at_.find(slot); last != last_step_at_.end())
        verdict_after_.push_back(Ms(Clock::now() - last->second).count());
      last_step_at_.erase(slot);
      judged_slots_.push_back(slot);
      verdict_.notify_all();
    } else if (event["event"] == "step" && event["step"] == 1) {
      if (const auto plugged = plugged_at_.find(slot); plugged != plugged_at_.end())
        first_step_.push_back(Ms(Clock::now() - plugged->second).count());
    }
    if (event["event"] == "step" && event["step"] == kTestStepCount)
      last_step_at_[slot] = Clock::now();
  }

  EmulatedHidPlatform hid_;
  ScopedHidBinding binding_{hid_};
  EmulatedEventSource source_{hid_};
  Console console_{false, true};
  std::unique_ptr<StationEvents> events_ =
      StationEvents::ToListener([this](const std::string& line) { take(line); });
  StationOutput output_;
  StationSettings settings_;
  SlotPresence presence_{{}};
  ScannedIds ids_;
  std::optional<StationRecords> records_;  // goes after the slots, which hand it their records
  std::optional<StationShared> shared_;
  std::map<std::string, std::vector<EmulatedHidPlatform::DeviceId>> boards_;
  std::uint32_t version_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable verdict_;
  std::deque<std::string> judged_slots_;
  std::map<std::string, Clock::time_point> plugged_at_;
  std::map<std::string, Clock::time_point> last_step_at_;
  std::vector<double> first_step_;
  std::vector<double> verdict_after_;
};

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values)
    sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double Worst(const std::vector<double>& values) {
  double worst = 0;
  for (const double v : values)
    worst = std::max(worst, v);
  return worst;
}

double UnitsPerMinute(int units, Ms took) {
  return units / (took.count() / 60000.0);
}

void BM_UnitsPerMinute_EightSlotsOverOne(benchmark::State& state) {
  constexpr int kUnitsPerSlot = 6;
  double one = 0, eight = 0;
  for (auto _ : state) {
    StationBench single(1, kSettleMs);
    one = UnitsPerMinute(kUnitsPerSlot, single.run(kUnitsPerSlot));
    StationBench many(8, kSettleMs);
    const Ms took = many.run(8 * kUnitsPerSlot);
    eight = UnitsPerMinute(8 * kUnitsPerSlot, took);
    state.SetIterationTime(took.count() / 1000);
  }
  state.counters["units_per_min_1_slot"] = one;
  state.counters["units_per_min_8_slots"] = eight;
  state.counters["x_one_slot"] = eight / one;  // target >= 7
}
BENCHMARK(BM_UnitsPerMinute_EightSlotsOverOne)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What identifying a board takes alone, and its first step alone (from the test's start to its
// first verdict), on the same emulated board.
std::pair<Ms, Ms> IdentifyAndFirstStep() {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  const auto id = hid.add_board();
  hid.set_transfer_delay(kTransfer);
  const PresentBoard board{hid.path(id), "", ""};
  auto started = Clock::now();
  {
    BoardRecords records;
    if (!OpenBoard(board, records))
      std::abort();
    (void)ReadStatus(board, records);
  }
  const Ms identify = Clock::now() - started;
  TestSettings settings;
  settings.settle = std::chrono::milliseconds(kSettleMs);
  std::optional<Ms> first;
  started = Clock::now();
  (void)RunSelfTest(board, settings, [&](const StepRecord&) {
    if (!first)
      first = Clock::now() - started;
  });
  return {identify, first.value_or(Ms(0))};
}

void BM_ArrivalToFirstStep(benchmark::State& state) {
  constexpr int kUnits = 16;
  double added = 0, worst = 0;
  for (auto _ : state) {
    const auto [identify, first_step] = IdentifyAndFirstStep();
    StationBench bench(4, kSettleMs);
    bench.run(kUnits);
    const auto times = bench.arrival_to_first_step();
    double sum = 0;
    worst = 0;
    for (const double t : times) {
      const double beyond = t - identify.count() - first_step.count();
      sum += beyond;
      worst = std::max(worst, beyond);
    }
    added = times.empty() ? 0 : sum / static_cast<double>(times.size());
    state.SetIterationTime(added / 1000);
    state.counters["identify_ms"] = identify.count();
    state.counters["first_step_alone_ms"] = first_step.count();
  }
  state.counters["added_ms_mean"] = added;  // target <= 50
  state.counters["added_ms_worst"] = worst;
}
BENCHMARK(BM_ArrivalToFirstStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A store that accepts connections and never answers, against no history at all, with
// state.range(0) slots: what it adds to each unit's arrival -> first step and last step ->
// verdict (target <= 50 ms both).
void BM_StalledStore_AddedPerSlot(benchmark::State& state) {
  const int slots = static_cast<int>(state.range(0));
  const int units = 4 * slots;
  // libpq's own limit on the stalled connection: longer than the run, so that nothing the store
  // does ends before the station has judged every unit.
  StalledStore stalled(std::chrono::seconds(60));
  const std::filesystem::path spool =
      std::filesystem::temp_directory_path() / ("tv7r45-station-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(spool);
  for (auto _ : state) {
    StationBench alone(slots, kSettleMs);
    alone.run(units);
    StationBench with_store(slots, kSettleMs, &stalled.uri(), spool.string());
    const Ms took = with_store.run(units);
    state.SetIterationTime(took.count() / 1000);
    const double first_step =
        Mean(with_store.arrival_to_first_step()) - Mean(alone.arrival_to_first_step());
    const double verdict =
        Mean(with_store.last_step_to_verdict()) - Mean(alone.last_step_to_verdict());
    state.counters["added_first_step_ms_mean"] = first_step;  // target <= 50
    state.counters["added_verdict_ms_mean"] = verdict;        // target <= 50
    state.counters["first_step_ms_worst"] = Worst(with_store.arrival_to_first_step());
    state.counters["verdict_ms_worst"] = Worst(with_store.last_step_to_verdict());
    // The station's end hands what is left to the spool: the records' thread waits once on the
    // stalled store, at most its connect limit; the stalled store is let go first.
    stalled.release();
  }
  std::error_code ignored;
  std::filesystem::remove_all(spool, ignored);
}
BENCHMARK(BM_StalledStore_AddedPerSlot)
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

double ResidentKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_MemoryOverThousandUnits(benchmark::State& state) {
  constexpr int kUnits = 1000;
  constexpr int kWarmUnits = 100;
  double warm = 0, end = 0;
  for (auto _ : state) {
    StationBench bench(8, 0);
    const Ms took = bench.run(kUnits, [&](int unit) {
      if (unit == kWarmUnits)
        warm = ResidentKiB();
    });
    end = ResidentKiB();
    state.SetIterationTime(took.count() / 1000);
  }
  state.counters["rss_kib_at_100"] = warm;
  state.counters["rss_kib_at_1000"] = end;
  state.counters["growth_kib"] = end - warm;  // target: flat
}
BENCHMARK(BM_MemoryOverThousandUnits)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An emulated shift played through a station as the program plays --simulate-scenario: each
// slot's boards arrive one after the other and leave at their verdict. Returns the time from
// the first arrival to the last unit's removal; tick is called with the arrivals so far, every
// 50 ms, from the caller's thread.
Ms PlayShift(const Scenario& scenario, int settle_ms, std::chrono::microseconds transfer,
             const std::function<void(std::uint64_t)>& tick = {}) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding(hid);
  EmulatedEventSource source(hid);
  hid.set_transfer_delay(transfer);
  Console console(false, true);
  StationEvents events;
  StationOutput output(console, events, ScreenSettings{});
  StationSettings settings;
  settings.station = "bench";
  settings.expected_version = BoardEmulator::kDefaultUpdateVersion;
  settings.settle = std::chrono::milliseconds(settle_ms);
  SlotPresence presence{{}};
  ScannedIds ids;
  StationShared shared(settings, output, presence, ids, UnitRunsLookup{}, RecordKeeper{});
  ScenarioPlayer player(scenario, hid, DeviceHolder{});
  RequestStop(false);
  const auto started = Clock::now();
  player.start(
      [&](const std::string& port, const std::string& serial) {
        return SlotShowsVerdict(output, {}, port, serial);
      },
      [] { RequestStop(); });
  std::thread station([&] { RunStation(shared, source); });
  while (!StopRequested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (tick)
      tick(player.arrivals());
  }
  const Ms took = Clock::now() - started;
  station.join();
  player.stop();
  RequestStop(false);
  return took;
}

// A shift of `slots` fixtures with `units` boards each, every one in its application at the
// expected version, leaving at its verdict.
Scenario ShiftOf(int slots, int units) {
  Scenario scenario;
  for (int slot = 0; slot < slots; ++slot) {
    // Appended, not joined with +: GCC 12 warns wrongly of overlapping copies there.
    ScenarioSlot fixture;
    fixture.port.append("bench-").append(std::to_string(slot));
    scenario.slots.push_back(fixture);
    ScenarioUnit unit;
    unit.slot = static_cast<std::size_t>(slot);
    unit.serial.append("U").append(std::to_string(slot));
    unit.version = BoardEmulator::kDefaultUpdateVersion;
    unit.after_verdict_s = 0;
    unit.repeat = units;
    scenario.units.push_back(unit);
  }
  return scenario;
}

void BM_ShiftUnitsPerMinute_EightSlotsOverOne(benchmark::State& state) {
  constexpr int kUnitsPerSlot = 6;
  double one = 0, eight = 0;
  for (auto _ : state) {
    one = UnitsPerMinute(kUnitsPerSlot, PlayShift(ShiftOf(1, kUnitsPerSlot), kSettleMs, kTransfer));
    const Ms took = PlayShift(ShiftOf(8, kUnitsPerSlot), kSettleMs, kTransfer);
    eight = UnitsPerMinute(8 * kUnitsPerSlot, took);
    state.SetIterationTime(took.count() / 1000);
  }
  state.counters["units_per_min_1_slot"] = one;
  state.counters["units_per_min_8_slots"] = eight;
  state.counters["x_one_slot"] = eight / one;  // target >= 7
}
BENCHMARK(BM_ShiftUnitsPerMinute_EightSlotsOverOne)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The kernel's high-water mark of this process's resident size.
double PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:"))
      return std::stod(line.substr(line.find_first_of("0123456789")));
  }
  return 0;
}

void BM_ShiftMemory_TenThousandUnits(benchmark::State& state) {
  constexpr int kSlots = 8;
  constexpr int kUnits = 10'000;
  constexpr std::uint64_t kWarmUnits = 1'000;
  double warm = 0, end = 0, peak = 0;
  for (auto _ : state) {
    const Ms took = PlayShift(ShiftOf(kSlots, kUnits / kSlots), 0, std::chrono::microseconds(0),
                              [&](std::uint64_t arrivals) {
                                if (arrivals >= kWarmUnits && warm == 0)
                                  warm = ResidentKiB();
                              });
    end = ResidentKiB();
    peak = PeakResidentKiB();
    state.SetIterationTime(took.count() / 1000);
  }
  state.counters["rss_kib_at_1000"] = warm;
  state.counters["rss_kib_at_10000"] = end;
  state.counters["growth_kib"] = end - warm;  // target: flat
  state.counters["peak_rss_kib"] = peak;
}
BENCHMARK(BM_ShiftMemory_TenThousandUnits)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, {});
}
