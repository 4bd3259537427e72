#include "board/test_sequencer.h"

#include <algorithm>
#include <array>
#include <thread>

namespace {

constexpr std::int32_t kLastStep = static_cast<std::int32_t>(kTestStepCount);

}  // namespace

void TestSequencer::start(THandle handle) {
  // The run starts whatever the result; only a view of the outputs hears of an accepted all-off.
  if (app_.connected && SendCommand(handle, {CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS}))
    panel_.outputs_switched(ALL_OUTPUTS, false);
  panel_.set_poll_timer(false);
  // The grid always has a step row selected; a row outside the plan must not index past it.
  cur_test = panel_.whole_plan() ? 0 : std::clamp(panel_.selected_row(), 1, kLastStep) - 1;
  total_test = 0;
  err_count = 0;
  panel_.set_test_timer(true);
  running_ = true;
  panel_.set_run_flag(true);
  test_state = TEST_CHECK_REST;
  panel_.enable_mode_and_speed(false);
}

void TestSequencer::stop() {
  end_run();
  cur_test = 0;
}

void TestSequencer::end_run() {
  panel_.set_test_timer(false);
  panel_.set_poll_timer(true);
  running_ = false;
  panel_.set_run_flag(false);
  panel_.enable_mode_and_speed(true);
}

void TestSequencer::tick(THandle handle) {
  const TTest step = plan_[cur_test];
  error_ = false;
  if (app_.connected) {
    switch (test_state) {
      case TEST_CHECK_REST:
        check_rest(handle, step);
        break;
      case TEST_OUTPUT_ON:
        if (SendCommand(handle, {CMD_PORT_SET, PORT_OUTPUTS, step.output_mask})) {
          test_state = TEST_CHECK_ACTIVE;
          panel_.outputs_switched(step.output_mask, true);
        }
        break;
      case TEST_CHECK_ACTIVE:
        check_active(handle, step);
        break;
      case TEST_OUTPUT_OFF:
        if (SendCommand(handle, {CMD_PORT_CLEAR, PORT_OUTPUTS, step.output_mask})) {
          test_state = TEST_STEP_DONE;
          panel_.outputs_switched(step.output_mask, false);
        }
        break;
      case TEST_NONE:
      case TEST_STEP_DONE:
        break;
    }
    if (test_state == TEST_STEP_DONE)
      choose_next();
  }
  panel_.show_counters(total_test, err_count);
}

std::array<TestSequencer::Group, 2> TestSequencer::Groups(const TTest& step) {
  return {
      {{PORT_INPUTS1, step.input1_mask, INPUT1_ALL, (step.params & PARAM_INPUT1_INVERTED) != 0},
       {PORT_INPUTS2, step.input2_mask, INPUT2_ALL, (step.params & PARAM_INPUT2_INVERTED) != 0}}};
}

template <typename Judge>
void TestSequencer::judge_groups(THandle handle, const TTest& step, CheckPhase phase,
                                 bool stop_at_error, Judge judge) {
  bool first = true;
  for (const Group& group : Groups(step)) {
    if (!first)
      pause();  // between the groups, whatever the first one did
    first = false;
    // A group that the step does not check, or whose read failed, leaves the state as it is.
    std::uint32_t image = 0;
    if (group.mask == 0 || (stop_at_error && error_) || !read_group(handle, group.port, image))
      continue;
    panel_.record_reading(cur_test + 1, phase, group.port, image);
    judge(group, image);
  }
}

void TestSequencer::check_rest(THandle handle, const TTest& step) {
  panel_.show_step(cur_test + 1);
  // The expected inputs must be quiet: ones in the normal polarity, zeros in the inverted one.
  judge_groups(handle, step, CheckPhase::Rest, true,
               [this](const Group& group, std::uint32_t image) {
                 const std::uint32_t expected = group.inverted ? 0 : group.mask;
                 error_ = (image & group.mask) != expected;
                 test_state = error_ ? TEST_OUTPUT_OFF : TEST_OUTPUT_ON;
               });
  if (test_state == TEST_OUTPUT_OFF)
    record_verdict();
}

void TestSequencer::check_active(THandle handle, const TTest& step) {
  // Exactly the expected inputs of each checked group must be active; a clear group never
  // clears what the other one found.
  judge_groups(handle, step, CheckPhase::Active, false,
               [this](const Group& group, std::uint32_t image) {
                 const std::uint32_t active = (group.inverted ? image : ~image) & group.all;
                 error_ = error_ || active != group.mask;
                 test_state = TEST_OUTPUT_OFF;
               });
  if (test_state == TEST_OUTPUT_OFF)
    record_verdict();
}

void TestSequencer::record_verdict() {
  ++total_test;
  if (error_)
    ++err_count;
  panel_.show_verdict(cur_test + 1, !error_);
}

void TestSequencer::choose_next() {
  test_state = TEST_NONE;
  if (panel_.whole_plan()) {
    ++cur_test;
    test_state = TEST_CHECK_REST;
  } else if (panel_.repeat()) {
    test_state = TEST_CHECK_REST;
  } else {
    end_run();
  }
  if (cur_test == kLastStep) {
    cur_test = 0;
    if (panel_.repeat()) {
      test_state = TEST_CHECK_REST;
    } else {
      end_run();  // the state is left for the next start to set
    }
  }
}

bool TestSequencer::read_group(THandle handle, std::uint32_t port, std::uint32_t& value) {
  if (!SendCommand(handle, {CMD_PORT_READ, port, 0}))
    return false;
  pause();
  return ReadReplyWord(handle, value, app_.dev_code);
}

void TestSequencer::pause() const {
  if (read_pause_.count() > 0)
    std::this_thread::sleep_for(read_pause_);
}
