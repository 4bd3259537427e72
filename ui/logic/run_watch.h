// What the window remembers of a self-test run beyond its counters: the steps that it judged and
// failed, and whether it was paused by the board going away or went on on another board. Plain
// C++: the window feeds it and shows what it says.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

// A board as the system lists it: its interface path and USB serial number (may be empty).
struct BoardIdentity {
  std::string path;
  std::string serial;

  friend bool operator==(const BoardIdentity&, const BoardIdentity&) = default;
};

// Why the window lost its connection during a run. Every removal of any HID interface drops it;
// only a removal that leaves the board listed is known to be another device's.
enum class LinkLoss {
  BoardGone,           // the board is no longer listed (or was not connected at all)
  OtherDeviceRemoved,  // another device went; the board is still listed
};

// A pause of a run: the step under way, and what took the connection.
struct RunPause {
  int step = 0;
  LinkLoss loss = LinkLoss::BoardGone;

  friend bool operator==(const RunPause&, const RunPause&) = default;
};

enum class RunVerdict {
  Good,        // every step of the plan judged, none failed
  Reject,      // at least one step failed
  Unfinished,  // none failed, but not every step was judged
};

class RunWatch {
 public:
  // A run starts. board: the board in its application firmware, none when it is not connected
  // (the run then waits for it, as after a removal).
  void start(const std::optional<BoardIdentity>& board, int step);
  // The identification has run while the run lasts: the board now connected in its application
  // firmware, or none; step: the step under way; loss: why a board that was connected is not.
  void connection(const std::optional<BoardIdentity>& board, int step,
                  LinkLoss loss = LinkLoss::BoardGone);
  void verdict(int step, bool passed);
  void end();

  bool running() const { return running_; }
  // The board went away during the run and has not come back.
  bool paused() const { return paused_; }
  // The run's pauses, in order (a step once per pause).
  const std::vector<RunPause>& pauses() const { return pauses_; }
  // Whether any pause had this cause.
  bool paused_by(LinkLoss loss) const;
  // The run went on on a board whose path or serial differs from the one it started on.
  bool other_board() const { return other_board_.has_value(); }
  // It went on on a board with another serial number, not only under another path.
  bool other_serial() const {
    return other_board_ && first_board_ && other_board_->serial != first_board_->serial;
  }

  RunVerdict result() const;
  const std::set<int>& failed_steps() const { return failed_; }
  const std::set<int>& judged() const { return judged_; }
  int judged_steps() const { return static_cast<int>(judged_.size()); }

  // For the history record: how the run was interrupted, in Russian; empty for a run that went
  // through on one board without a pause.
  std::string note() const;

 private:
  bool running_ = false;
  bool paused_ = false;
  std::vector<RunPause> pauses_;
  std::optional<BoardIdentity> first_board_;
  std::optional<BoardIdentity> other_board_;
  std::set<int> judged_;
  std::set<int> failed_;
};

// "1–4, 9, 13": step numbers, runs of three or more as a range.
std::string StepListText(const std::set<int>& steps);
