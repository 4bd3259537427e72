// The whole self-test plan, run once by the sequencer against an emulated board whose harness
// carries given faults: the images that the sequencer read and the steps that it failed.
#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "board/board_context.h"
#include "board/diagnosis.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/harness_fault_text.h"

struct PlanRun {
  std::vector<StepObservation> observations;
  std::set<int> failed_steps;
};

class PlanRunner {
 public:
  // One emulated board, identified and in test mode; the read pauses are left out.
  PlanRunner();
  PlanRunner(const PlanRunner&) = delete;
  PlanRunner& operator=(const PlanRunner&) = delete;

  // Mends the harness, switches the faults on and runs the plan from step 1 to 23.
  PlanRun run(std::span<const HarnessFault> faults);

 private:
  EmulatedHidPlatform hid_;
  ScopedHidBinding binding_{hid_};
  BoardRecords records_;
  BoardEmulator* board_ = nullptr;
};

// Every fault that the emulated harness can take alone: each wire broken, each input shorted,
// each output dead or stuck on, and each step's outputs wired to each input not its own.
std::vector<HarnessFault> AllSingleFaults();

// A set of harness faults by their FAULT texts (FaultText).
using FaultSet = std::set<std::string>;

// The harness faults that a suspect stands for: put in the harness instead, they give the images
// that the suspect explains.
FaultSet SuspectFaults(const Suspect& suspect);

// Whether one of the findings' suspects stands for exactly these faults.
bool NamedAmongSuspects(const std::vector<Finding>& findings, const FaultSet& cause);
