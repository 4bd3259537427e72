/*
 * Derives the harness from the plan's masks: each set bit of a step's input masks is one wire,
 * each set output bit one output it switches on. Nothing is cached, and lists come out in
 * ascending order. The Ref functions turn these numbers into the pins and places that findings
 * show.
 */
#include "board/diagnosis_model.h"

#include <cstddef>
#include <string>

#include "board/connector_points.h"

namespace diagnosis {

const TTest& Step(int step) {
  // Steps count from 1 and the table from 0; step 0 would wrap to a huge index.
  return TEST_PLAN[static_cast<std::size_t>(step - 1)];
}

std::uint32_t Expected(int step, int group) {
  return group == 0 ? Step(step).input1_mask : Step(step).input2_mask;
}

bool Expects(int step, Input input) {
  return (Expected(step, input.group) & BitOf(input)) != 0;
}

std::vector<Line> LinesOf(int step) {
  std::vector<Line> lines;
  for (int group = 0; group < kGroupCount; ++group) {
    for (int bit = 0; bit < connector_points::kPortBits; ++bit) {
      if ((Expected(step, group) >> bit & 1U) != 0)
        lines.push_back({step, {group, bit}});
    }
  }
  return lines;
}

std::vector<int> StepsExpecting(Input input) {
  std::vector<int> steps;
  for (int step = 1; step <= kStepCount; ++step) {
    if (Expects(step, input))
      steps.push_back(step);
  }
  return steps;
}

std::vector<int> OutputsOf(int step) {
  std::vector<int> outputs;
  // OUTPUT_BITS is indexed from 1, so size() itself is a valid index.
  for (std::size_t n = 1; n <= OUTPUT_BITS.size(); ++n) {
    if ((Step(step).output_mask & OUTPUT_BITS[n]) != 0)
      outputs.push_back(static_cast<int>(n));
  }
  return outputs;
}

InputRef RefOf(Input input) {
  // Group index 0 or 1 becomes the 1 or 2 of an InputRef.
  const int group = input.group + 1;
  return {group, input.bit, std::string(InputPin(group, input.bit)),
          PictureName(InputPoint(group, input.bit))};
}

OutputRef OutputRefOf(int output) {
  return {output, std::string(OutputPin(output)), PictureName(OutputPoint(output))};
}

std::vector<OutputRef> OutputRefsOf(const std::vector<int>& steps) {
  std::vector<OutputRef> refs;
  for (int step : steps) {
    // An output that two of the steps share is listed twice.
    for (int output : OutputsOf(step))
      refs.push_back(OutputRefOf(output));
  }
  return refs;
}

}  // namespace diagnosis
