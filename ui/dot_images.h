// The dots of the board picture against port images: colouring them, and finding the dots that
// show given bits. Shared by the poll's render methods and the picture of a test run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "board/diagnosis.h"
#include "data/define.h"
#include "ui/shape.h"
#include "ui/slot_array.h"

class QCheckBox;

using InputDots = SlotArray<TShape, 43>;
using OutputDots = SlotArray<TShape, 26>;
using OutputBoxes = SlotArray<QCheckBox, 26>;

enum class DotGroup { kInputs1, kInputs2 };

// Colours the dots of one input group from its port image: green while an input's bit reads 0
// (active), white otherwise. The other group's dots keep their colours.
void PaintInputDots(const InputDots& dots, DotGroup group, std::uint32_t image);
// Colours the output dots from the outputs' port image: red while on, white otherwise. Only the
// dots: their check boxes are left alone.
void PaintOutputDots(const OutputDots& dots, std::uint32_t image);

// The dots that show the lines that the suspects of these findings name.
std::vector<TShape*> SuspectDots(const InputDots& inputs, const OutputDots& outputs,
                                 std::span<const Finding> findings);

// The dots that show the outputs and inputs of one test step.
std::vector<TShape*> StepDots(const InputDots& inputs, const OutputDots& outputs,
                              const TTest& step);
