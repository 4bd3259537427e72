/*
 * Runs the whole test plan against an emulated board with chosen harness faults, and checks
 * whether a diagnosis names them. PlanRunner identifies the board once, then each run sets the
 * faults, ticks a sequencer to its end and returns the observations and failed rows from its
 * panel. AllSingleFaults lists the faults to try. SuspectFaults turns a suspect back into fault
 * texts, which NamedAmongSuspects compares with the true cause.
 */
#include "tests/support/plan_run.h"

#include <chrono>
#include <string>
#include <string_view>

#include "board/identification.h"
#include "board/test_sequencer.h"

namespace {

constexpr int kPortBits = 32;
// Far more ticks than a plan of 23 steps takes, so that a stuck run ends all the same.
constexpr int kTickLimit = 1000;

// A test panel that keeps the verdicts and the images read, and runs the whole plan once.
class RecordingPanel final : public HeadlessTestPanel {
 public:
  bool whole_plan() const override { return true; }
  bool repeat() const override { return false; }
  int selected_row() const override { return 1; }
  // Only failures are kept, and a row that fails more than once is held once.
  void show_verdict(int row, bool passed) override {
    if (!passed)
      failed.insert(row);
  }
  void record_reading(int number, CheckPhase phase, std::uint32_t port,
                      std::uint32_t image) override {
    recorder.record(number, phase, port, image);
  }

  std::set<int> failed;
  ObservationRecorder recorder;
};

std::string InputSpec(const InputRef& input) {
  return std::to_string(input.group) + "." + std::to_string(input.bit);
}

std::string Fault(std::string_view kind, int step, const InputRef& input) {
  return std::string(kind) + ":" + std::to_string(step) + ":" + InputSpec(input);
}

}  // namespace

// The order counts: the board is plugged in before it is identified, and the mode command goes out
// last, on the handle in the records that identification was given.
PlanRunner::PlanRunner() {
  const EmulatedHidPlatform::DeviceId id = hid_.add_board();
  board_ = &hid_.board(id);
  IdentifyBoard(records_.context(), doInsert);
  SendCommand(records_.handle(), {CMD_SET_MODE, 0, MODE_TEST});
}

PlanRun PlanRunner::run(std::span<const HarnessFault> faults) {
  // The board is reused between runs, so faults left from the last one would add to these.
  board_->harness().clear_faults();
  for (const HarnessFault& fault : faults)
    ApplyHarnessFault(board_->harness(), fault);
  RecordingPanel panel;
  TestSequencer sequencer(panel, records_.app());
  sequencer.set_read_pause(std::chrono::microseconds(0));
  sequencer.start(records_.handle());
  // The sequencer is driven directly, with no timer. If the limit is reached first, the result
  // holds whatever was gathered up to then.
  for (int tick = 0; sequencer.running() && tick < kTickLimit; ++tick)
    sequencer.tick(records_.handle());
  const auto observations = panel.recorder.observations();
  return {{observations.begin(), observations.end()}, panel.failed};
}

// The list goes by kind: breaks, shorts, dead and stuck outputs, then crosses. Each entry is one
// fault to be applied alone.
std::vector<HarnessFault> AllSingleFaults() {
  std::vector<HarnessFault> faults;
  for (const HarnessLine& line : LoopbackHarness::lines()) {
    faults.push_back({.kind = HarnessFaultKind::Break,
                      .step = line.step,
                      .group = line.group,
                      .bit = line.input_bit});
  }
  constexpr std::array kGroups{InputGroup::Inputs1, InputGroup::Inputs2};
  for (InputGroup group : kGroups) {
    for (int bit = 0; bit < kPortBits; ++bit) {
      // The shift binds tighter than the mask, so this tests one bit of the group: a mask of
      // binary 101 would yield bits 0 and 2 and skip bit 1.
      if ((InputGroupAll(group) >> bit & 1U) != 0)
        faults.push_back({.kind = HarnessFaultKind::Short, .group = group, .bit = bit});
    }
  }
  for (HarnessFaultKind kind : {HarnessFaultKind::Dead, HarnessFaultKind::Stuck}) {
    // Outputs are numbered from 1, unlike input bits, which start at 0.
    for (int output = 1; output <= static_cast<int>(OUTPUT_BITS.size()); ++output)
      faults.push_back({.kind = kind, .output = output});
  }
  for (int step = 1; step <= static_cast<int>(kTestStepCount); ++step) {
    for (InputGroup group : kGroups) {
      for (int bit = 0; bit < kPortBits; ++bit) {
        // A cross is an extra connection, so inputs that the harness already wires to this step
        // are left out.
        if ((InputGroupAll(group) >> bit & 1U) != 0 &&
            !LoopbackHarness::find_line(step, group, bit)) {
          faults.push_back(
              {.kind = HarnessFaultKind::Cross, .step = step, .group = group, .bit = bit});
        }
      }
    }
  }
  return faults;
}

// Gives the faults that would make the suspect true, as texts. The at() calls throw if a suspect
// lacks the steps, inputs or outputs its kind needs.
FaultSet SuspectFaults(const Suspect& suspect) {
  switch (suspect.kind) {
    case SuspectKind::Wire:
      return {Fault("break", suspect.steps.at(0), suspect.inputs.at(0))};
    case SuspectKind::InputLine: {
      // The input's own side silences every wire to it.
      FaultSet faults;
      for (const HarnessLine& line : LoopbackHarness::lines()) {
        // Both group and bit must match, since the same bit number occurs in both input groups.
        if (static_cast<int>(line.group) == suspect.inputs.at(0).group &&
            line.input_bit == suspect.inputs.at(0).bit) {
          faults.insert(Fault("break", line.step, suspect.inputs.at(0)));
        }
      }
      return faults;
    }
    case SuspectKind::OutputDriver:
      return {"dead:" + std::to_string(suspect.outputs.at(0).output)};
    case SuspectKind::InputShorted:
      return {"short:" + InputSpec(suspect.inputs.at(0))};
    case SuspectKind::OutputStuckOn:
      return {"stuck:" + std::to_string(suspect.outputs.at(0).output)};
    case SuspectKind::ExtraWire:
      return {Fault("cross", suspect.steps.at(0), suspect.inputs.at(0))};
    // Each step also reaches the other's input. Steps 3 and 4 with inputs 1.5 and 2.3 give
    // "cross:3:2.3" and "cross:4:1.5"; their own wires stay whole.
    case SuspectKind::ShortedWires:
      return {Fault("cross", suspect.steps.at(0), suspect.inputs.at(1)),
              Fault("cross", suspect.steps.at(1), suspect.inputs.at(0))};
    // A swap is the same pair of crosses plus a break of each step's own wire, four faults in all.
    // The breaks are what tells it from shorted wires.
    case SuspectKind::SwappedWires:
      return {Fault("break", suspect.steps.at(0), suspect.inputs.at(0)),
              Fault("break", suspect.steps.at(1), suspect.inputs.at(1)),
              Fault("cross", suspect.steps.at(0), suspect.inputs.at(1)),
              Fault("cross", suspect.steps.at(1), suspect.inputs.at(0))};
  }
  // Reached only for a kind that no case above handles; the empty set then equals only an empty
  // cause.
  return {};
}

// Any suspect of any finding will do, whatever its place in the list, but its faults must equal
// the cause exactly: a suspect that explains only part of it, or more than it, does not count.
bool NamedAmongSuspects(const std::vector<Finding>& findings, const FaultSet& cause) {
  for (const Finding& finding : findings) {
    for (const Suspect& suspect : finding.suspects) {
      if (SuspectFaults(suspect) == cause)
        return true;
    }
  }
  return false;
}
