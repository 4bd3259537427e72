/*
 * Files each reading under its step in a vector kept sorted by step number, with at most one entry
 * per step. The order of readings matters: rest readings decide where a pass begins, while active
 * ones only fill in or overwrite the current pass.
 */
#include "board/observation_recorder.h"

#include <algorithm>

#include "data/define.h"
#include "device/protocol.h"

namespace {

constexpr int kStepCount = static_cast<int>(kTestStepCount);

}  // namespace

void ObservationRecorder::record(int step, CheckPhase phase, std::uint32_t port,
                                 std::uint32_t image) {
  if (step < 1 || step > kStepCount || (port != PORT_INPUTS1 && port != PORT_INPUTS2))
    return;
  // Finds the step's entry, or the place where inserting one keeps the order.
  auto at = std::lower_bound(
      observations_.begin(), observations_.end(), step,
      [](const StepObservation& observation, int number) { return observation.step < number; });
  if (at == observations_.end() || at->step != step)
    at = observations_.insert(at, StepObservation{step, {}, {}, {}, {}});
  // Taken after the insertion, which may move the elements.
  StepObservation& observation = *at;
  const bool first = port == PORT_INPUTS1;
  if (phase == CheckPhase::Rest) {
    // A rest reading after the active ones, or a second one of the same group, opens a new pass.
    const bool seen = first ? observation.rest1.has_value() : observation.rest2.has_value();
    // Rest of group 1, then of group 2, stay in one pass; another rest of group 1 clears both
    // first.
    if (seen || observation.active1 || observation.active2)
      observation = StepObservation{step, {}, {}, {}, {}};
    (first ? observation.rest1 : observation.rest2) = image;
  } else {
    (first ? observation.active1 : observation.active2) = image;
  }
}

std::optional<StepObservation> ObservationRecorder::observation(int step) const {
  const auto at = std::find_if(observations_.begin(), observations_.end(),
                               [step](const StepObservation& o) { return o.step == step; });
  if (at == observations_.end())
    return std::nullopt;
  return *at;
}
