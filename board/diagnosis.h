// Fault diagnosis of the loop-back self-test: from the input images that a run read, which wire,
// pin or driver is at fault. Plain data in, plain data out; no I/O.
//
// The harness model is the plan's: while any output of a step is on, it drives every input
// that the step expects, and nothing else. A finding groups the symptoms that one explanation
// covers; its suspects are the single faults that take part in a smallest set of faults that
// explains them, most likely first, and never one that the images rule out.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/word_table.h"
#include "board/observation_recorder.h"

// An input: group 1 or 2, bit number of its port image, and its pin as the plan's texts name it
// ("X5:A12"; empty for the one bit without a point on the board picture).
struct InputRef {
  int group = 0;
  int bit = 0;
  std::string pin;
  std::string place;  // its dot as the board picture numbers it: "X5 поз. 9"; empty for none

  friend bool operator==(const InputRef&, const InputRef&) = default;
};

// An output by number (OUTPUT_BITS index, 1..26) and its pin ("X2:B28"; empty for output 1).
struct OutputRef {
  int output = 0;
  std::string pin;
  std::string place;  // "X2 поз. 3"; empty for output 1

  friend bool operator==(const OutputRef&, const OutputRef&) = default;
};

enum class FindingKind {
  NoSignal,     // an expected input stayed quiet with the step's outputs on
  StuckActive,  // an input is active with every output off
  CrossTalk,    // an input that is not the step's came on with the step's outputs
  Swap,         // two steps' wires are exchanged: each step lights the other's input
};
inline constexpr WordTable<FindingKind, 4> kFindingKindWords{{
    {FindingKind::NoSignal, "no_signal"},
    {FindingKind::StuckActive, "stuck_active"},
    {FindingKind::CrossTalk, "cross_talk"},
    {FindingKind::Swap, "swap"},
}};
static_assert(ReadsBack(kFindingKindWords));

// The kind's word above, as reports and the history name it.
std::string_view FindingKindName(FindingKind kind);

enum class SuspectKind {
  Wire,           // the step's wire to the input is broken or off its pin
  InputLine,      // the input's own side: its pin, the common wire to it, the input circuit
  OutputDriver,   // the output never drives
  InputShorted,   // the input is tied to its active level
  OutputStuckOn,  // the output drives all the time
  ExtraWire,      // the step's outputs also reach the input: a stray wire or a short
  ShortedWires,   // the wires of two steps touch: each step's outputs reach the other's input
  SwappedWires,   // the wires of two steps are exchanged
};
inline constexpr WordTable<SuspectKind, 8> kSuspectKindWords{{
    {SuspectKind::Wire, "wire"},
    {SuspectKind::InputLine, "input_line"},
    {SuspectKind::OutputDriver, "output_driver"},
    {SuspectKind::InputShorted, "input_shorted"},
    {SuspectKind::OutputStuckOn, "output_stuck_on"},
    {SuspectKind::ExtraWire, "extra_wire"},
    {SuspectKind::ShortedWires, "shorted_wires"},
    {SuspectKind::SwappedWires, "swapped_wires"},
}};
static_assert(ReadsBack(kSuspectKindWords));

// The kind's word above, as reports name it.
std::string_view SuspectKindName(SuspectKind kind);

// One candidate cause. steps: the steps whose wires it concerns (Wire, OutputDriver,
// OutputStuckOn, ExtraWire: one; ShortedWires, SwappedWires: two, in the order of inputs);
// inputs and outputs: the lines it names.
struct Suspect {
  SuspectKind kind = SuspectKind::Wire;
  std::vector<int> steps;
  std::vector<InputRef> inputs;
  std::vector<OutputRef> outputs;
  std::string text;  // Russian, for the technician

  friend bool operator==(const Suspect&, const Suspect&) = default;
};

// One fault seen in a run. inputs: the inputs that misbehaved; outputs: the outputs of the
// steps concerned (for StuckActive: the outputs whose being stuck on would explain it); steps:
// the steps whose images show it; text: what was seen and its likely causes, in Russian.
struct Finding {
  FindingKind kind = FindingKind::NoSignal;
  std::vector<InputRef> inputs;
  std::vector<OutputRef> outputs;
  std::vector<int> steps;
  std::string text;
  std::vector<Suspect> suspects;  // most likely first; empty only for contradictory images
};

// The findings of a run of the shipped plan, ordered by their first step. Every step whose
// images fail the sequencer's checks appears in at least one finding; a run whose images all
// pass gives none. When a step is observed more than once, its last observation counts.
std::vector<Finding> Diagnose(std::span<const StepObservation> observations);
