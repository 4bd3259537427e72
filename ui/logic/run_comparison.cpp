/*
 * Reduces each run to two sets of step numbers and compares the sets, so repeated records of one
 * step count once. With steps 3 and 9 failed before, and now 3, 5 and 9 judged with 3 and 5
 * failed, newly_failed is {5} and fixed is {9}.
 */
#include "ui/logic/run_comparison.h"

#include "ui/logic/run_watch.h"

namespace {

struct StepStanding {
  std::set<int> failed;
  std::set<int> judged;
};

// A step fails in a run when any of its verdicts failed; a verdict this program cannot read
// judges nothing.
StepStanding StandingOf(const SelfTestRun& run) {
  StepStanding standing;
  for (const TestStepRecord& step : run.steps) {
    if (step.unknown_result)
      continue;
    standing.judged.insert(step.n);
    if (KnownFailure(step))
      standing.failed.insert(step.n);
  }
  return standing;
}

std::string StepsText(const std::set<int>& steps) {
  return (steps.size() == 1 ? "шаг " : "шаги ") + StepListText(steps);
}

}  // namespace

bool SameUnit(const SelfTestRun& a, const SelfTestRun& b) {
  // The first key that both runs have decides alone: two different ids mean two units even when
  // serial number and path agree.
  if (a.dut_id && b.dut_id)
    return *a.dut_id == *b.dut_id;
  if (a.usb_serial && b.usb_serial && !a.usb_serial->empty() && !b.usb_serial->empty())
    return *a.usb_serial == *b.usb_serial;
  return a.board_path == b.board_path;
}

std::optional<std::size_t> PreviousRunOf(std::span<const SelfTestRun> runs, std::size_t index) {
  if (index >= runs.size())
    return std::nullopt;
  for (std::size_t older = index + 1; older < runs.size(); ++older) {
    if (SameUnit(runs[index], runs[older]))
      return older;
  }
  return std::nullopt;
}

RunComparison CompareRuns(const SelfTestRun& now, const SelfTestRun& before) {
  const StepStanding current = StandingOf(now);
  const StepStanding earlier = StandingOf(before);
  RunComparison comparison;
  for (int step : current.failed) {
    if (!earlier.failed.contains(step))
      comparison.newly_failed.insert(step);
  }
  for (int step : earlier.failed) {
    // A step that this run did not judge stays out: its earlier failure is neither repeated nor
    // shown to be gone.
    if (current.judged.contains(step) && !current.failed.contains(step))
      comparison.fixed.insert(step);
  }
  return comparison;
}

std::string ComparisonText(const RunComparison& comparison) {
  if (comparison.newly_failed.empty() && comparison.fixed.empty())
    return "без изменений";
  std::string text;
  if (!comparison.newly_failed.empty())
    text = "новые ошибки: " + StepsText(comparison.newly_failed);
  // The separator goes in only when new failures were written before it.
  if (!comparison.fixed.empty())
    text += (text.empty() ? "" : "; ") + std::string("исправлены: ") + StepsText(comparison.fixed);
  return text;
}
