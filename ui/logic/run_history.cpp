#include "ui/logic/run_history.h"

#include "report/board_records.h"

namespace {

std::string Joined(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty())
    return first + second;
  return first + "; " + second;
}

// For a run that went on on another board: which steps this board ran.
std::string PartNote(const RunPart& part) {
  std::set<int> steps;
  for (const StepRecord& step : part.log.steps())
    steps.insert(step.n);
  if (steps.empty())
    return "на этой плате шагов не было";
  return (steps.size() == 1 ? "на этой плате: шаг " : "на этой плате: шаги ") + StepListText(steps);
}

}  // namespace

RunResult PartResult(const RunPart& part, RunCoverage coverage, bool cut_short) {
  if (cut_short)
    return RunResult::Aborted;
  if (part.log.any_failed())
    return RunResult::Fail;
  const bool ran_all =
      CoversWholePlan(coverage) ? part.ran_whole_plan() : !part.log.steps().empty();
  return ran_all ? RunResult::Pass : RunResult::Aborted;
}

void WindowRunHistory::started(const std::optional<RunBoard>& board, RunCoverage coverage) {
  started_at_ = std::chrono::system_clock::now();
  parts_.start(board);
  coverage_ = coverage;
  running_ = true;
}

RunCoverage WindowRunHistory::coverage(bool looped) const {
  if (coverage_ == RunCoverage::Step)
    return RunCoverage::Step;
  // "Зациклить" ticked during a run of the whole plan makes it a loop as well.
  return looped || parts_.passes() > 1 ? RunCoverage::Loop : coverage_;
}

std::vector<SelfTestRun> WindowRunHistory::ended(const RunEnd& end) {
  if (!running_)
    return {};
  running_ = false;
  parts_.end();
  const RunCoverage covered = coverage(end.looped);
  // "СТОП" leaves a looped run's passes whole; a run it stops otherwise, or the closing window,
  // is cut short.
  // A run that the operator's hand disturbed is no verdict on the board either.
  const RunDisturbance& disturbance = parts_.disturbance();
  const bool cut_short = disturbance.disturbed() || end.stop == RunStop::WindowClosed ||
                         (end.stop == RunStop::User && !end.looped);
  const std::string note = Joined(disturbance.note(), end.note);
  const bool several = parts_.parts().size() > 1;
  // A run that no board took part in is kept too, with no board and no steps.
  RunPart none;
  none.started = started_at_;
  none.finished = std::chrono::system_clock::now();
  const std::span<const RunPart> parts =
      parts_.parts().empty() ? std::span<const RunPart>(&none, 1) : parts_.parts();

  std::vector<SelfTestRun> runs;
  for (const RunPart& part : parts) {
    RunFacts facts;
    facts.board_path = part.board.identity.path;
    facts.serial = part.board.identity.serial;
    facts.firmware = part.board.firmware;
    facts.app_version = part.board.app_version;
    facts.started = part.started;
    facts.finished = part.finished;
    facts.settle_ms = end.settle_ms;
    facts.result = PartResult(part, covered, cut_short);
    facts.coverage = covered;
    facts.repetitions = part.passes;
    facts.note = several ? Joined(note, PartNote(part)) : note;
    runs.push_back(MakeSelfTestRun(facts, part.log.steps(), part.findings()));
  }
  return runs;
}
