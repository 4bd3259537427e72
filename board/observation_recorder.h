// What the self-test read of each step, gathered for the fault diagnosis.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/test_sequencer.h"

// What one pass of a step read: the group images with the outputs off (rest) and on (active),
// as the board returned them. A group that the pass did not read is empty.
struct StepObservation {
  int step = 0;  // 1..23
  std::optional<std::uint32_t> rest1, rest2, active1, active2;

  friend bool operator==(const StepObservation&, const StepObservation&) = default;
};

// Collects what the sequencer reads (TestPanel::record_reading) into one observation per step:
// the latest pass of each step, so that a repeated run shows what its last pass saw. A pass
// begins with a rest reading; anything the step held from before is dropped then. Steps outside
// 1..23 and ports other than the two input groups are ignored.
class ObservationRecorder {
 public:
  void record(int step, CheckPhase phase, std::uint32_t port, std::uint32_t image);
  // Ordered by step number.
  std::span<const StepObservation> observations() const { return observations_; }
  // The latest pass of one step, if any.
  std::optional<StepObservation> observation(int step) const;
  void clear() { observations_.clear(); }

 private:
  std::vector<StepObservation> observations_;
};
