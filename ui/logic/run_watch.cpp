/*
 * Follows one run through its connections and verdicts and puts its interruptions into words.
 * start() clears everything, connection() records pauses and changes of board, and verdict() fills
 * the sets that result() weighs. end() only stops further connection changes from being recorded,
 * so the result and the note can still be read afterwards, until the next start().
 */
#include "ui/logic/run_watch.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "data/define.h"

namespace {

constexpr int kPlanSteps = static_cast<int>(kTestStepCount);
// A run of consecutive steps this long or longer is written as a range.
constexpr int kShortestRange = 3;

// What the record says of the pauses of each cause.
constexpr std::array<std::pair<LinkLoss, std::string_view>, 2> kLossNotes{{
    {LinkLoss::BoardGone, "плата отключалась"},
    {LinkLoss::OtherDeviceRemoved, "отключалось другое устройство, связь с платой прерывалась"},
}};

std::string SerialText(const std::string& serial) {
  return serial.empty() ? "нет" : serial;
}

// How the board that the run went on with differs from the one that it started on.
std::string OtherBoardText(const BoardIdentity& first, const BoardIdentity& then) {
  const std::string path = "путь " + first.path + " → " + then.path;
  if (first.serial != then.serial) {
    std::string text = "продолжен на другой плате: серийный номер " + SerialText(first.serial) +
                       " → " + SerialText(then.serial);
    if (first.path != then.path)
      text += ", " + path;
    return text;
  }
  // The serials are equal here, and the caller passes only identities that differ, so it is the
  // path that changed.
  std::string text = "продолжен на плате с другим путём: " + first.path + " → " + then.path;
  if (!first.serial.empty())
    text += ", серийный номер тот же (" + first.serial + ")";
  return text;
}

}  // namespace

void RunWatch::start(const std::optional<BoardIdentity>& board, int step) {
  *this = RunWatch();
  running_ = true;
  first_board_ = board;
  // Starting without a board counts as a pause at this step, so the note mentions it.
  if (!board) {
    paused_ = true;
    pauses_.push_back({step, LinkLoss::BoardGone});
  }
}

void RunWatch::connection(const std::optional<BoardIdentity>& board, int step, LinkLoss loss) {
  if (!running_)
    return;
  if (!board) {
    // Only the first loss of a pause is recorded: being told again that no board is there adds no
    // entry and does not change the cause.
    if (!paused_)
      pauses_.push_back({step, loss});
    paused_ = true;
    return;
  }
  paused_ = false;
  if (!first_board_) {
    first_board_ = board;  // a run started without a board belongs to the first one found
  } else if (*board != *first_board_) {
    // Stays set even if the first board comes back later; a further different board replaces it.
    other_board_ = board;
  }
}

void RunWatch::verdict(int step, bool passed) {
  judged_.insert(step);
  // A failure is not taken back by a later pass of the same step, so a looped run that failed once
  // stays rejected.
  if (!passed)
    failed_.insert(step);
}

void RunWatch::end() {
  running_ = false;
}

RunVerdict RunWatch::result() const {
  if (!failed_.empty())
    return RunVerdict::Reject;
  return judged_steps() == kPlanSteps ? RunVerdict::Good : RunVerdict::Unfinished;
}

bool RunWatch::paused_by(LinkLoss loss) const {
  return std::any_of(pauses_.begin(), pauses_.end(),
                     [loss](const RunPause& pause) { return pause.loss == loss; });
}

std::string RunWatch::note() const {
  std::string text;
  for (const auto& [loss, what] : kLossNotes) {
    // Pauses are grouped by cause, in the order of kLossNotes and not of time. A step that paused
    // twice is listed twice, and the plural follows the number of pauses.
    std::vector<int> steps;
    for (const RunPause& pause : pauses_) {
      if (pause.loss == loss)
        steps.push_back(pause.step);
    }
    if (steps.empty())
      continue;
    if (!text.empty())
      text += "; ";
    text += "прогон приостанавливался (";
    text += steps.size() == 1 ? "шаг " : "шаги ";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (i > 0)
        text += ", ";
      text += std::to_string(steps[i]);
    }
    text += "): ";
    text += what;
  }
  if (other_board_ && first_board_) {
    if (!text.empty())
      text += "; ";
    text += OtherBoardText(*first_board_, *other_board_);
  }
  return text;
}

std::string StepListText(const std::set<int>& steps) {
  std::string text;
  const auto append = [&text](int first, int last) {
    if (!text.empty())
      text += ", ";
    if (last - first + 1 >= kShortestRange) {
      text += std::to_string(first) + "–" + std::to_string(last);
      return;
    }
    // Shorter runs are written out: 5 and 6 give "5, 6", while 5 to 7 give "5–7".
    for (int step = first; step <= last; ++step) {
      if (step > first)
        text += ", ";
      text += std::to_string(step);
    }
  };
  auto it = steps.begin();
  while (it != steps.end()) {
    const int first = *it;
    int last = first;
    // Relies on the set being sorted and free of duplicates. For 1, 2, 3, 4, 9 the inner loop
    // stops at 9 with last at 4, and the next round starts from 9.
    while (++it != steps.end() && *it == last + 1)
      last = *it;
    append(first, last);
  }
  return text;
}
