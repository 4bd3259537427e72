// The harness as the fault diagnosis sees it: the plan's steps, their wires from outputs to
// inputs, and the names that findings give to inputs and outputs.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "board/diagnosis.h"
#include "data/define.h"

namespace diagnosis {

inline constexpr int kGroupCount = 2;
inline constexpr int kStepCount = static_cast<int>(kTestStepCount);

// An input: group index 0 or 1, and bit number.
struct Input {
  int group = 0;
  int bit = 0;
  auto operator<=>(const Input&) const = default;
};

// One wire of the harness: a step's outputs to one of its expected inputs. Also a symptom: the
// step and an input that misbehaved in its images.
struct Line {
  int step = 0;
  Input input;
  auto operator<=>(const Line&) const = default;
};

constexpr std::uint32_t BitOf(Input input) {
  return std::uint32_t{1} << input.bit;
}

// Step 1..23 of the plan.
const TTest& Step(int step);
// The inputs of a group (index 0 or 1) that the step expects active.
std::uint32_t Expected(int step, int group);
bool Expects(int step, Input input);
// The step's wires, group 1 first, by bit.
std::vector<Line> LinesOf(int step);
// The steps that expect the input, in order.
std::vector<int> StepsExpecting(Input input);
// The outputs (OUTPUT_BITS index) that the step switches on, in order.
std::vector<int> OutputsOf(int step);

// The input or output with its pin, as findings and suspects name them.
InputRef RefOf(Input input);
OutputRef OutputRefOf(int output);
// The outputs of the steps, step by step.
std::vector<OutputRef> OutputRefsOf(const std::vector<int>& steps);

}  // namespace diagnosis
