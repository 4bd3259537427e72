/*
 * Computes what the board's input ports read for a given set of switched-on outputs while wiring
 * faults are in force. The wiring is the constant table kHarnessLines; an object holds only fault
 * state: a flag per wire, and bit masks for shorted inputs, dead and stuck outputs and extra
 * wires. The setters change that state and ignore arguments out of range. input_image combines
 * table and state afresh on each call, so faults can be set and cleared in any order.
 */
#include "sim/harness.h"

#include <algorithm>
#include <cstdio>

std::string LoopbackHarness::describe_line(std::size_t index) {
  if (index >= line_count())
    return {};
  const HarnessLine& line = kHarnessLines[index];
  char text[80];
  std::snprintf(text, sizeof text, "step %d: outputs 0x%08X -> inputs %d bit %d", line.step,
                static_cast<unsigned>(line.output_mask), static_cast<int>(line.group),
                line.input_bit);
  return text;
}

std::vector<int> LoopbackHarness::steps_using_line(std::size_t index) {
  std::vector<int> steps;
  if (index >= line_count())
    return steps;
  const HarnessLine& line = kHarnessLines[index];
  const std::uint32_t input = 1U << line.input_bit;
  for (std::size_t i = 0; i < TEST_PLAN.size(); ++i) {
    const TTest& step = TEST_PLAN[i];
    const std::uint32_t checked =
        line.group == InputGroup::Inputs1 ? step.input1_mask : step.input2_mask;
    // One shared output is enough, since any output of the mask drives the wire. A step other than
    // line.step can match too: for a wire from outputs 0x3, a step that switches on 0x2 and checks
    // the same input also depends on it.
    if ((checked & input) != 0 && (step.output_mask & line.output_mask) != 0) {
      steps.push_back(static_cast<int>(i) + 1);
    }
  }
  return steps;
}

void LoopbackHarness::break_line(std::size_t index, bool broken) {
  if (index < broken_.size())
    broken_[index] = broken;
}

bool LoopbackHarness::is_line_broken(std::size_t index) const {
  return index < broken_.size() && broken_[index];
}

std::optional<std::size_t> LoopbackHarness::find_line(int step, InputGroup group, int bit) {
  for (std::size_t i = 0; i < kHarnessLines.size(); ++i) {
    const HarnessLine& line = kHarnessLines[i];
    // At most one row can match, because the table gets one row for each input bit set in a step's
    // masks.
    if (line.step == step && line.group == group && line.input_bit == bit)
      return i;
  }
  return std::nullopt;
}

void LoopbackHarness::short_input(InputGroup group, int bit, bool shorted) {
  // Keeps the shift below defined. A bit within 0..31 that the group lacks is still stored, but
  // input_image masks it out.
  if (bit < 0 || bit > 31)
    return;
  std::uint32_t& mask = shorted_[GroupIndex(group)];
  const std::uint32_t input = 1U << bit;
  mask = shorted ? mask | input : mask & ~input;
}

bool LoopbackHarness::is_input_shorted(InputGroup group, int bit) const {
  return bit >= 0 && bit <= 31 && (shorted_[GroupIndex(group)] >> bit & 1U) != 0;
}

void LoopbackHarness::kill_output(int output, bool dead) {
  if (!IsOutput(output))
    return;
  const std::uint32_t bit = OUTPUT_BITS[static_cast<std::size_t>(output)];
  dead_outputs_ = dead ? dead_outputs_ | bit : dead_outputs_ & ~bit;
}

bool LoopbackHarness::is_output_dead(int output) const {
  return IsOutput(output) && (dead_outputs_ & OUTPUT_BITS[static_cast<std::size_t>(output)]) != 0;
}

void LoopbackHarness::stick_output(int output, bool stuck) {
  if (!IsOutput(output))
    return;
  const std::uint32_t bit = OUTPUT_BITS[static_cast<std::size_t>(output)];
  stuck_outputs_ = stuck ? stuck_outputs_ | bit : stuck_outputs_ & ~bit;
}

bool LoopbackHarness::is_output_stuck(int output) const {
  return IsOutput(output) && (stuck_outputs_ & OUTPUT_BITS[static_cast<std::size_t>(output)]) != 0;
}

void LoopbackHarness::cross_wire(int step, InputGroup group, int bit, bool wired) {
  if (step < 1 || step > static_cast<int>(kTestStepCount) || !IsInput(group, bit))
    return;
  // Steps count from 1 and rows from 0, so step 1 is row 0.
  std::uint32_t& mask = cross_[static_cast<std::size_t>(step - 1)][GroupIndex(group)];
  const std::uint32_t input = 1U << bit;
  mask = wired ? mask | input : mask & ~input;
}

bool LoopbackHarness::is_cross_wired(int step, InputGroup group, int bit) const {
  return step >= 1 && step <= static_cast<int>(kTestStepCount) && IsInput(group, bit) &&
         (cross_[static_cast<std::size_t>(step - 1)][GroupIndex(group)] >> bit & 1U) != 0;
}

void LoopbackHarness::clear_faults() {
  broken_.fill(false);
  shorted_.fill(0);
  dead_outputs_ = 0;
  stuck_outputs_ = 0;
  cross_.fill({});
}

bool LoopbackHarness::has_faults() const {
  const auto any_bit = [](std::uint32_t mask) { return mask != 0; };
  return std::ranges::any_of(broken_, [](bool broken) { return broken; }) ||
         std::ranges::any_of(shorted_, any_bit) || dead_outputs_ != 0 || stuck_outputs_ != 0 ||
         std::ranges::any_of(cross_,
                             [&](const auto& step) { return std::ranges::any_of(step, any_bit); });
}

std::uint32_t LoopbackHarness::input_image(InputGroup group, std::uint32_t outputs) const {
  // Dead is applied last and so wins over stuck: outputs 0x1, stuck 0x6 and dead 0x4 give 0x3.
  const std::uint32_t driving = (outputs | stuck_outputs_) & ~dead_outputs_;
  std::uint32_t active = shorted_[GroupIndex(group)];
  for (std::size_t i = 0; i < kHarnessLines.size(); ++i) {
    const HarnessLine& line = kHarnessLines[i];
    // A broken wire silences only its own row. Another row to the same input still makes it active
    // if one of its outputs drives, and so does a short.
    if (line.group == group && !broken_[i] && (line.output_mask & driving) != 0) {
      active |= 1U << line.input_bit;
    }
  }
  for (std::size_t step = 0; step < TEST_PLAN.size(); ++step) {
    // Extra wires follow the driving outputs, so a stuck output feeds them even when it is not
    // switched on, and a dead one does not.
    if ((TEST_PLAN[step].output_mask & driving) != 0)
      active |= cross_[step][GroupIndex(group)];
  }
  return InputGroupAll(group) & ~active;
}
