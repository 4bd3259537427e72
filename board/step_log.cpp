/*
 * Gathers input images into a pending record until a verdict completes it with the repetition,
 * step number and result, then starts a fresh one.
 */
#include "board/step_log.h"

#include <algorithm>

#include "device/protocol.h"

void StepLog::reading(CheckPhase phase, std::uint32_t port, std::uint32_t image) {
  const bool first_group = port == PORT_INPUTS1;
  if (phase == CheckPhase::Rest) {
    (first_group ? pending_.rest1 : pending_.rest2) = image;
  } else {
    (first_group ? pending_.active1 : pending_.active2) = image;
  }
}

// The returned reference holds only until the next verdict, clear or forget_steps changes the
// vector.
const StepRecord& StepLog::verdict(int n, bool passed) {
  pending_.repetition = repetition_;
  pending_.n = n;
  pending_.passed = passed;
  steps_.push_back(pending_);
  pending_ = {};
  return steps_.back();
}

bool StepLog::any_failed() const {
  return std::ranges::any_of(steps_, [](const StepRecord& step) { return !step.passed; });
}

void StepLog::clear() {
  steps_.clear();
  pending_ = {};
  repetition_ = 1;
}
