#include "harness.h"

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

void LoopbackHarness::short_input(InputGroup group, int bit, bool shorted) {
  if (bit < 0 || bit > 31)
    return;
  std::uint32_t& mask = shorted_[GroupIndex(group)];
  const std::uint32_t input = 1U << bit;
  mask = shorted ? mask | input : mask & ~input;
}

bool LoopbackHarness::is_input_shorted(InputGroup group, int bit) const {
  return bit >= 0 && bit <= 31 && (shorted_[GroupIndex(group)] >> bit & 1U) != 0;
}

void LoopbackHarness::clear_faults() {
  broken_.fill(false);
  shorted_.fill(0);
}

bool LoopbackHarness::has_faults() const {
  return std::ranges::any_of(broken_, [](bool broken) { return broken; }) ||
         std::ranges::any_of(shorted_, [](std::uint32_t mask) { return mask != 0; });
}

std::uint32_t LoopbackHarness::input_image(InputGroup group, std::uint32_t outputs) const {
  std::uint32_t active = shorted_[GroupIndex(group)];
  for (std::size_t i = 0; i < kHarnessLines.size(); ++i) {
    const HarnessLine& line = kHarnessLines[i];
    if (line.group == group && !broken_[i] && (line.output_mask & outputs) != 0) {
      active |= 1U << line.input_bit;
    }
  }
  return InputGroupAll(group) & ~active;
}
