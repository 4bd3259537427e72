/*
 * Translates between the dots of the board picture and bits of the port images, in both
 * directions. A dot's Tag leads to its bit: for inputs it also encodes the group, for outputs it
 * is the table index itself. The painting functions test that bit in an image to choose a colour,
 * while the searches test it in a step's masks to collect dots. Suspects are first turned into
 * such masks, so both searches share one path.
 */
#include "ui/dot_images.h"

#include <cstddef>

#include "ui/design.h"

namespace {

constexpr int kPortBits = 32;

// Tags below kInputGroup2TagBase belong to the first group. From the base up to twice its value,
// the remainder is the index in the second.
bool InSecondGroup(const TShape& dot) {
  return dot.Tag / kInputGroup2TagBase != 0;
}

std::uint32_t InputBit(const TShape& dot) {
  return InSecondGroup(dot) ? INPUT2_BITS[static_cast<std::size_t>(dot.Tag % kInputGroup2TagBase)]
                            : INPUT1_BITS[static_cast<std::size_t>(dot.Tag)];
}

std::uint32_t OutputBit(const TShape& dot) {
  return OUTPUT_BITS[static_cast<std::size_t>(dot.Tag)];
}

}  // namespace

void PaintInputDots(const InputDots& dots, DotGroup group, std::uint32_t image) {
  for (int slot = 1; slot <= dots.size(); ++slot) {
    TShape* dot = dots[slot];
    if (dot == nullptr || InSecondGroup(*dot) != (group == DotGroup::kInputs2))
      continue;
    // An input reads 0 while it is active.
    dot->set_brush_color((image & InputBit(*dot)) == 0 ? design::kInputActiveColor
                                                       : design::kDotOffColor);
  }
}

void PaintOutputDots(const OutputDots& dots, std::uint32_t image) {
  for (int slot = 1; slot <= dots.size(); ++slot) {
    if (TShape* dot = dots[slot]) {
      dot->set_brush_color((image & OutputBit(*dot)) != 0 ? design::kOutputOnColor
                                                          : design::kDotOffColor);
    }
  }
}

// Outputs come first, then inputs, each in slot order. Empty slots are skipped, and a zero mask
// selects nothing.
std::vector<TShape*> StepDots(const InputDots& inputs, const OutputDots& outputs,
                              const TTest& step) {
  std::vector<TShape*> found;
  for (int slot = 1; slot <= outputs.size(); ++slot) {
    if (TShape* dot = outputs[slot]; dot != nullptr && (step.output_mask & OutputBit(*dot)) != 0)
      found.push_back(dot);
  }
  for (int slot = 1; slot <= inputs.size(); ++slot) {
    TShape* dot = inputs[slot];
    if (dot == nullptr)
      continue;
    const std::uint32_t mask = InSecondGroup(*dot) ? step.input2_mask : step.input1_mask;
    if ((mask & InputBit(*dot)) != 0)
      found.push_back(dot);
  }
  return found;
}

std::vector<TShape*> SuspectDots(const InputDots& inputs, const OutputDots& outputs,
                                 std::span<const Finding> findings) {
  // Starts with all masks zero, so no findings means no dots. Merging the suspects into one set of
  // masks also lists a dot once however many suspects name it.
  TTest lines{};
  for (const Finding& finding : findings) {
    for (const Suspect& suspect : finding.suspects) {
      for (const InputRef& input : suspect.inputs) {
        // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such bits
        // are passed over. Bit 3, for example, sets 0x8.
        if (input.bit < 0 || input.bit >= kPortBits)
          continue;
        std::uint32_t& mask = input.group == 2 ? lines.input2_mask : lines.input1_mask;
        mask |= std::uint32_t{1} << input.bit;
      }
      for (const OutputRef& output : suspect.outputs) {
        if (output.output >= 1 && output.output <= static_cast<int>(OUTPUT_BITS.size()))
          lines.output_mask |= OUTPUT_BITS[static_cast<std::size_t>(output.output)];
      }
    }
  }
  return StepDots(inputs, outputs, lines);
}
