/*
 * Splits a run's readings and verdicts among the boards that ran them. connected() chooses the
 * current part, and the step calls write only to that one; the pass number and the steps judged in
 * the pass belong to the whole run and carry over a change of board. start() must come first, as
 * it discards all earlier state, and end() closes the current part.
 */
#include "ui/logic/run_parts.h"

#include <chrono>

#include "data/define.h"

namespace {

HistoryTime Now() {
  return std::chrono::system_clock::now();
}

}  // namespace

bool RunPart::ran_whole_plan() const {
  std::set<int> ran;
  // The set counts a step judged in several passes once.
  for (const StepRecord& step : log.steps())
    ran.insert(step.n);
  return ran.size() == kTestStepCount;
}

std::vector<Finding> RunPart::findings() const {
  std::vector<StepObservation> seen;
  for (const auto& [step, observation] : judged)
    seen.push_back(observation);
  return Diagnose(seen);
}

bool SameBoard(const BoardIdentity& a, const BoardIdentity& b) {
  // A board plugged into another port keeps its serial number but not its path.
  if (!a.serial.empty() && !b.serial.empty())
    return a.serial == b.serial;
  return a == b;
}

void RunParts::start(const std::optional<RunBoard>& board) {
  *this = RunParts();
  if (board)
    connected(*board);
}

void RunParts::connected(const RunBoard& board) {
  // Stamps the outgoing part before current_ moves on. A returning board finds its old part again
  // and keeps its first start time.
  leave_current();
  std::size_t index = 0;
  while (index < parts_.size() && !SameBoard(parts_[index].board.identity, board.identity))
    ++index;
  if (index == parts_.size()) {
    RunPart part;
    part.board = board;
    part.started = Now();
    parts_.push_back(std::move(part));
  }
  current_ = index;
  RunPart& part = parts_[index];
  part.log.set_repetition(pass_);
  part.passes = pass_;
}

void RunParts::step_begins(int step) {
  // A step judged already in this pass begins the next one: the plan (or the one step) again.
  if (judged_this_pass_.contains(step)) {
    // With steps 1 to 3 judged, step 1 beginning again opens pass 2; a step restarted before its
    // verdict stays in its pass.
    ++pass_;
    judged_this_pass_.clear();
  }
  if (RunPart* part = current()) {
    part->log.begin_check();
    part->log.set_repetition(pass_);
    part->passes = pass_;
  }
}

void RunParts::reading(int step, CheckPhase phase, std::uint32_t port, std::uint32_t image) {
  if (RunPart* part = current()) {
    part->readings.record(step, phase, port, image);
    part->log.reading(phase, port, image);
  }
}

void RunParts::verdict(int step, bool passed) {
  judged_this_pass_.insert(step);
  RunPart* part = current();
  if (part == nullptr)
    return;
  part->log.verdict(step, passed);
  // Past this point a verdict is only logged, and judged keeps the step's earlier observation.
  if (!disturbance_.verdict_counts())
    return;
  if (const std::optional<StepObservation> seen = part->readings.observation(step))
    part->judged[step] = *seen;
}

void RunParts::end() {
  leave_current();
  current_.reset();
}

RunPart* RunParts::current() {
  return current_ ? &parts_[*current_] : nullptr;
}

void RunParts::leave_current() {
  if (RunPart* part = current())
    part->finished = Now();
}
