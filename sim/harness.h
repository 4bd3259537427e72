// The loop-back harness of the board self-test: wires from outputs to inputs, as the test plan
// expects them, with faults (broken wires, shorted inputs) that a test can switch on.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "define.h"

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
  // Ties an input to its active level whatever the outputs do; bits outside 0..31 do nothing.
  void short_input(InputGroup group, int bit, bool shorted);
  bool is_input_shorted(InputGroup group, int bit) const;
  // Mends every wire and removes every short.
  void clear_faults();
  bool has_faults() const;

  // The group's port image with the given outputs on. Inputs are active-low: an active input
  // reads 0, a quiet one 1, and bits outside the group 0.
  std::uint32_t input_image(InputGroup group, std::uint32_t outputs) const;

 private:
  static constexpr std::size_t GroupIndex(InputGroup group) {
    return group == InputGroup::Inputs1 ? 0 : 1;
  }

  std::array<bool, kHarnessLines.size()> broken_{};
  std::array<std::uint32_t, 2> shorted_{};
};
