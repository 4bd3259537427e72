// The loop-back self-test: a state machine that does one state's work per timer tick.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "data/define.h"
#include "device/tv7r45_device.h"

enum class TestState : std::int32_t {
  TEST_NONE = 0,          // no step under way
  TEST_CHECK_REST = 1,    // the step's inputs must be quiet with its outputs off
  TEST_OUTPUT_ON = 2,     // switch the step's outputs on
  TEST_CHECK_ACTIVE = 3,  // exactly the step's inputs must be active with its outputs on
  TEST_OUTPUT_OFF = 4,    // verdict recorded; switch the step's outputs off
  TEST_STEP_DONE = 5,     // choose what follows; resolved in the tick that reaches it
};
using enum TestState;

// When a step's inputs were read: with its outputs off, or on.
enum class CheckPhase { Rest, Active };

// What the sequencer needs of the window's test panel, grid and timers.
class TestPanel {
 public:
  virtual ~TestPanel() = default;
  virtual bool whole_plan() const = 0;     // "Полный" rather than "Одиночный"
  virtual bool repeat() const = 0;         // "Зациклить"
  virtual int selected_row() const = 0;    // the grid's selected row, 1..23
  virtual void show_step(int number) = 0;  // the step under way
  virtual void show_counters(int total, int errors) = 0;
  virtual void show_verdict(int row, bool passed) = 0;
  virtual void set_poll_timer(bool on) = 0;
  virtual void set_test_timer(bool on) = 0;
  virtual void set_run_flag(bool running) = 0;  // and the start/stop caption
  virtual void enable_mode_and_speed(bool enabled) = 0;
  // An input group image as a check of step `number` read it (reads that were done only),
  // before it is judged. For reports and diagnosis; the window ignores it.
  virtual void record_reading(int /*number*/, CheckPhase /*phase*/, std::uint32_t /*port*/,
                              std::uint32_t /*image*/) {}
  // The outputs of `mask` that a command of the run switched on or off, once the board accepted
  // it (the all-off at the start included), so that a view can draw the outputs without reading
  // them back.
  virtual void outputs_switched(std::uint32_t /*mask*/, bool /*on*/) {}
};

// A panel for a program without a window (the command line, benchmarks, tests): no timers,
// counters, run flag or controls to drive; only what it keeps of a run is its own.
class HeadlessTestPanel : public TestPanel {
 public:
  void show_step(int) override {}
  void show_counters(int, int) override {}
  void set_poll_timer(bool) override {}
  void set_test_timer(bool) override {}
  void set_run_flag(bool) override {}
  void enable_mode_and_speed(bool) override {}
};

class TestSequencer {
 public:
  // app is the record of the board under test in its application firmware (the window's
  // app_dev): the sequencer talks only while it is connected, in its reply framing.
  explicit TestSequencer(TestPanel& panel, const TDeviceInfo& app = app_dev)
      : panel_(panel), app_(app) {}

  bool running() const { return running_; }
  // Start: all outputs off (when connected), poll off, test timer on, from step 1 or the
  // selected row.
  void start(THandle handle);
  // Stop by the user: nothing is sent, outputs stay as they are.
  void stop();
  // One tick of the test timer.
  void tick(THandle handle);

  // The pause between a read command and its reply, and between the two group reads.
  void set_read_pause(std::chrono::microseconds pause) { read_pause_ = pause; }
  // The plan to run; the shipped plan unless a test gives another.
  void set_plan(std::span<const TTest, kTestStepCount> plan) { plan_ = plan; }

  std::int32_t cur_test = 0;
  std::int32_t total_test = 0;
  std::int32_t err_count = 0;
  TestState test_state = TEST_NONE;

 private:
  struct Group {
    std::uint32_t port;
    std::uint32_t mask;
    std::uint32_t all;
    bool inverted;
  };

  static std::array<Group, 2> Groups(const TTest& step);
  // Reads each input group that the step checks, 1 ms apart, and judges the image read.
  template <typename Judge>
  void judge_groups(THandle handle, const TTest& step, CheckPhase phase, bool stop_at_error,
                    Judge judge);
  void end_run();
  void check_rest(THandle handle, const TTest& step);
  void check_active(THandle handle, const TTest& step);
  void record_verdict();
  void choose_next();
  bool read_group(THandle handle, std::uint32_t port, std::uint32_t& value);
  void pause() const;

  TestPanel& panel_;
  const TDeviceInfo& app_;
  std::span<const TTest, kTestStepCount> plan_ = TEST_PLAN;
  std::chrono::microseconds read_pause_ = std::chrono::milliseconds(1);
  bool running_ = false;
  bool error_ = false;  // the step's error flag, cleared at every tick
};

// The test timer's interval for a slider position: the right end is the fastest.
constexpr int TestInterval(int min, int max, int position) {
  return max + min - position;
}
