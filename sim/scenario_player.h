// Plays an emulated shift on the emulated platform: one board a slot, plugged at the slot's port
// for each unit in turn with the unit's serial, firmware and faults, and taken out again when
// the unit's time is up or its verdict has been shown. Every slot plays on a thread of its own;
// a board is reused from unit to unit, so a long shift costs no more memory than a short one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/emulated_hid_platform.h"
#include "sim/scenario.h"

class ScenarioPlayer {
 public:
  // Whether the station shows its verdict for the board with this serial at this port; it is
  // asked from the slots' threads.
  using VerdictProbe = std::function<bool(const std::string& port, const std::string& serial)>;

  // Adds the slots' boards to the platform, unplugged; a board held by "another program" names
  // holder.
  ScenarioPlayer(Scenario scenario, EmulatedHidPlatform& platform, DeviceHolder holder);
  // Stops the play and takes the boards out.
  ~ScenarioPlayer();
  ScenarioPlayer(const ScenarioPlayer&) = delete;
  ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

  // Starts the play; finished is called once, from a slot's thread, when every unit has left
  // and the station has seen it go.
  void start(VerdictProbe probe, std::function<void()> finished);
  // Ends the play (the slots' threads are joined; no probe is asked after it returns) and takes
  // the boards out.
  void stop();
  // Units that have arrived so far.
  std::uint64_t arrivals() const { return arrivals_.load(); }

 private:
  void play_slot(std::size_t slot);
  void play_unit(std::size_t slot, const ScenarioUnit& unit, const std::string& serial);
  // Waits up to `seconds`; false when the play was stopped meanwhile.
  bool pause(double seconds);
  // Waits until the probe answers `shown` for the board, at most `limit`; false when stopped.
  bool await_verdict(const std::string& port, const std::string& serial, bool shown,
                     std::chrono::milliseconds limit);

  Scenario scenario_;
  EmulatedHidPlatform& platform_;
  DeviceHolder holder_;
  std::vector<EmulatedHidPlatform::DeviceId> boards_;  // one a slot
  VerdictProbe probe_;
  std::function<void()> finished_;
  std::atomic<std::uint64_t> arrivals_ = 0;
  std::atomic<std::size_t> slots_left_ = 0;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
