// The verdicts of a self-test run as a program keeps them for reports and the history: each with
// the input images that the step's checks read. Fed from the sequencer's panel calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/test_sequencer.h"

struct StepRecord {
  int repetition = 1;
  int n = 0;
  bool passed = false;
  std::optional<std::uint32_t> rest1, rest2, active1, active2;

  friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

class StepLog {
 public:
  // The pass over the plan that the next verdicts belong to.
  void set_repetition(int repetition) { repetition_ = repetition; }
  // A rest check begins (TestPanel::show_step): images of an earlier attempt are dropped.
  void begin_check() { pending_ = {}; }
  // TestPanel::record_reading.
  void reading(CheckPhase phase, std::uint32_t port, std::uint32_t image);
  // TestPanel::show_verdict: the step's record, with the images read since its rest check.
  const StepRecord& verdict(int n, bool passed);

  std::span<const StepRecord> steps() const { return steps_; }
  bool any_failed() const;
  void clear();
  // Forgets the verdicts kept so far (a caller that keeps them elsewhere); the repetition and
  // the check under way stay.
  void forget_steps() { steps_.clear(); }

 private:
  int repetition_ = 1;
  StepRecord pending_;
  std::vector<StepRecord> steps_;
};
