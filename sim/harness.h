// The loop-back harness of the board self-test: wires from outputs to inputs, as the test plan
// expects them, with faults that a test can switch on: broken wires, shorted inputs, outputs that
// never drive or drive all the time, and extra wires from a step's outputs to another input.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/define.h"

// The two input ports of the board.
enum class InputGroup : std::uint8_t { Inputs1 = 1, Inputs2 = 2 };

// Every line of a group's port image (bits outside it read 0).
constexpr std::uint32_t InputGroupAll(InputGroup group) {
  return group == InputGroup::Inputs1 ? INPUT1_ALL : INPUT2_ALL;
}

// One wire: while any output of output_mask is on, it drives input_bit of group active.
struct HarnessLine {
  int step = 0;  // the step of TEST_PLAN (numbered from 1) that the wire serves
  InputGroup group = InputGroup::Inputs1;
  int input_bit = 0;  // bit number in the group's port image
  std::uint32_t output_mask = 0;
};

namespace harness_detail {

constexpr std::size_t CountLines() {
  std::size_t count = 0;
  for (const TTest& step : TEST_PLAN) {
    count += std::popcount(step.input1_mask) + std::popcount(step.input2_mask);
  }
  return count;
}

inline constexpr std::size_t kLineCount = CountLines();

constexpr void AddLines(std::array<HarnessLine, kLineCount>& lines, std::size_t& at, int step,
                        InputGroup group, std::uint32_t inputs, std::uint32_t outputs) {
  for (int bit = 0; bit < 32; ++bit) {
    if ((inputs >> bit & 1U) != 0)
      lines[at++] = HarnessLine{step, group, bit, outputs};
  }
}

constexpr std::array<HarnessLine, kLineCount> BuildLines() {
  std::array<HarnessLine, kLineCount> lines{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < TEST_PLAN.size(); ++i) {
    const TTest& step = TEST_PLAN[i];
    const int number = static_cast<int>(i) + 1;
    AddLines(lines, at, number, InputGroup::Inputs1, step.input1_mask, step.output_mask);
    AddLines(lines, at, number, InputGroup::Inputs2, step.input2_mask, step.output_mask);
  }
  return lines;
}

}  // namespace harness_detail

// The harness wiring: one line per input that a step expects, from that step's outputs.
inline constexpr std::array<HarnessLine, harness_detail::kLineCount> kHarnessLines =
    harness_detail::BuildLines();

class LoopbackHarness {
 public:
  // Number of wires, and each one by index (0..line_count()-1), for a fault panel.
  static constexpr std::size_t line_count() { return kHarnessLines.size(); }
  static std::span<const HarnessLine> lines() { return kHarnessLines; }
  // A one-line text for a UI, e.g. "step 4: outputs 0x01001000 -> inputs 1 bit 7".
  static std::string describe_line(std::size_t index);
  // The steps (numbered from 1) whose active check depends on the line: they check its input
  // and switch on one of its outputs. Empty for an index out of range.
  static std::vector<int> steps_using_line(std::size_t index);

  // Cuts (or mends) one wire; an index out of range does nothing.
  void break_line(std::size_t index, bool broken);
  bool is_line_broken(std::size_t index) const;
  // The index of the wire of `step` (numbered from 1) to an input, if the plan has one.
  static std::optional<std::size_t> find_line(int step, InputGroup group, int bit);

  // Ties an input to its active level whatever the outputs do; bits outside 0..31 do nothing.
  void short_input(InputGroup group, int bit, bool shorted);
  bool is_input_shorted(InputGroup group, int bit) const;
  // Output n (numbered as OUTPUT_BITS, 1..26) drives none of its wires, though the board
  // switches it; outside 1..26 nothing happens.
  void kill_output(int output, bool dead);
  bool is_output_dead(int output) const;
  // Output n drives its wires all the time, switched or not (a dead output stays dead).
  void stick_output(int output, bool stuck);
  bool is_output_stuck(int output) const;
  // An extra wire: while any output of `step` (1..23) is on, it also drives the input. Steps
  // outside the plan and bits outside the group do nothing.
  void cross_wire(int step, InputGroup group, int bit, bool wired);
  bool is_cross_wired(int step, InputGroup group, int bit) const;
  // Mends every wire, removes every short and extra wire, and brings every output back.
  void clear_faults();
  bool has_faults() const;

  // The group's port image with the given outputs on. Inputs are active-low: an active input
  // reads 0, a quiet one 1, and bits outside the group 0.
  std::uint32_t input_image(InputGroup group, std::uint32_t outputs) const;

 private:
  static constexpr std::size_t GroupIndex(InputGroup group) {
    return group == InputGroup::Inputs1 ? 0 : 1;
  }

  static bool IsOutput(int output) {
    return output >= 1 && output <= static_cast<int>(OUTPUT_BITS.size());
  }
  static bool IsInput(InputGroup group, int bit) {
    return bit >= 0 && bit < kPortBits && (InputGroupAll(group) >> bit & 1U) != 0;
  }

  static constexpr int kPortBits = 32;

  std::array<bool, kHarnessLines.size()> broken_{};
  std::array<std::uint32_t, 2> shorted_{};
  std::uint32_t dead_outputs_ = 0;   // PORT_OUTPUTS bits
  std::uint32_t stuck_outputs_ = 0;  // PORT_OUTPUTS bits
  // Inputs that each step's outputs also drive, by step and group.
  std::array<std::array<std::uint32_t, 2>, kTestStepCount> cross_{};
};
