#include "sim/scenario_player.h"

namespace {

using Clock = std::chrono::steady_clock;

// A board is out of its slot at least this long between two units whose removal the station
// could not be seen to take (no verdict to watch go), so that it sees the removal even when the
// next unit carries the same serial (a retest at once).
constexpr std::chrono::milliseconds kSlotGap{200};
// How often the verdict is asked for.
constexpr std::chrono::milliseconds kProbePeriod{10};
// A unit whose verdict never comes (an id never scanned, a station that does not judge it) is
// taken out after this long, so that a shift always ends.
constexpr std::chrono::milliseconds kLongestWaitForVerdict{120'000};
// The station's slot sees a removal within its own wait slices; this bounds the wait for it.
constexpr std::chrono::milliseconds kLongestWaitForRemoval{10'000};
// A unit repeated gets "-1", "-2", ... after its serial.
constexpr char kRepeatSeparator = '-';

}  // namespace

ScenarioPlayer::ScenarioPlayer(Scenario scenario, EmulatedHidPlatform& platform,
                               DeviceHolder holder)
    : scenario_(std::move(scenario)), platform_(platform), holder_(std::move(holder)) {
  for (const ScenarioSlot& slot : scenario_.slots) {
    const auto id = platform_.add_board(FirmwareKind::MarkedApplication, false);
    platform_.set_port(id, slot.port);
    boards_.push_back(id);
  }
}

ScenarioPlayer::~ScenarioPlayer() {
  stop();
}

void ScenarioPlayer::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
  for (const auto id : boards_)
    platform_.unplug(id);
}

void ScenarioPlayer::start(VerdictProbe probe, std::function<void()> finished) {
  probe_ = std::move(probe);
  finished_ = std::move(finished);
  slots_left_ = scenario_.slots.size();
  for (std::size_t slot = 0; slot < scenario_.slots.size(); ++slot)
    threads_.emplace_back([this, slot] { play_slot(slot); });
}

bool ScenarioPlayer::pause(double seconds) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [this] { return stopping_; });
}

bool ScenarioPlayer::await_verdict(const std::string& port, const std::string& serial, bool shown,
                                   std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (!probe_ || probe_(port, serial) == shown)
      return true;
    std::unique_lock lock(mutex_);
    if (stopped_.wait_for(lock, kProbePeriod, [this] { return stopping_; }))
      return false;
  }
  return true;
}

void ScenarioPlayer::play_unit(std::size_t slot, const ScenarioUnit& unit,
                               const std::string& serial) {
  const auto id = boards_[slot];
  const std::string& port = scenario_.slots[slot].port;
  if (!pause(unit.pause_s))
    return;
  // A fresh board of the unit's kind, version and faults, at the slot's harness.
  BoardEmulator& board = platform_.board(id);
  board.restart(unit.kind);
  board.clear_faults();
  board.harness() = LoopbackHarness{};
  board.set_app_version(unit.version);
  board.set_update_version(BoardEmulator::kDefaultUpdateVersion);
  platform_.set_holder(id, std::nullopt);
  platform_.set_denied(id, false);
  platform_.set_serial(id, serial);
  for (const HarnessFault& fault : scenario_.slots[slot].harness)
    ApplyHarnessFault(board.harness(), fault);
  for (const SimulatedFault& fault : unit.faults)
    ApplySimulatedFault(fault, platform_, id, holder_);
  platform_.plug(id);
  ++arrivals_;
  bool judged = false;
  if (unit.stay_s) {
    if (!pause(*unit.stay_s))
      return;
  } else {
    if (!await_verdict(port, serial, true, kLongestWaitForVerdict))
      return;
    judged = probe_ && probe_(port, serial);
    if (!pause(unit.after_verdict_s))
      return;
  }
  platform_.unplug(id);
  if (!await_verdict(port, serial, false, kLongestWaitForRemoval))
    return;
  // A verdict that has gone from the slot says the station saw the removal; else give it time.
  const bool removal_seen = judged && !probe_(port, serial);
  if (!removal_seen)
    (void)pause(std::chrono::duration<double>(kSlotGap).count());
}

void ScenarioPlayer::play_slot(std::size_t slot) {
  for (const ScenarioUnit& unit : scenario_.units) {
    if (unit.slot != slot)
      continue;
    for (int n = 1; n <= unit.repeat; ++n) {
      {
        const std::lock_guard lock(mutex_);
        if (stopping_)
          return;
      }
      play_unit(
          slot, unit,
          unit.repeat == 1 ? unit.serial : unit.serial + kRepeatSeparator + std::to_string(n));
    }
  }
  bool last = false;
  {
    const std::lock_guard lock(mutex_);
    last = --slots_left_ == 0 && !stopping_;
  }
  if (last && finished_)
    finished_();
}
