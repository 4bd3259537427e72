// The steps of a window's self-test run split by the board that ran them. A run that pauses when
// its board goes away goes on on whatever board comes back; for the history that is one run of
// each board, with only the steps that board ran. Counts the passes over the plan as well. Plain
// C++: the window feeds it the sequencer panel's calls and the boards that connect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "board/diagnosis.h"
#include "board/observation_recorder.h"
#include "board/run_disturbance.h"
#include "board/step_log.h"
#include "device/firmware_kind.h"
#include "history/history_record.h"
#include "ui/logic/run_watch.h"

// A board as a run met it.
struct RunBoard {
  BoardIdentity identity;
  FirmwareKind firmware = FirmwareKind::MarkedApplication;
  std::optional<std::uint32_t> app_version;  // none when the window did not read it from this board
};

// What one board did in a run.
struct RunPart {
  RunBoard board;
  HistoryTime started;
  HistoryTime finished;  // when another board took over, or the run ended
  StepLog log;           // its verdicts, each with the images its own checks read
  ObservationRecorder readings;
  std::map<int, StepObservation> judged;  // by step: what its latest verdict rested on
  int passes = 1;                         // the passes over the plan begun while it ran

  // Every step of the plan has a verdict of this board.
  bool ran_whole_plan() const;
  // The diagnosis of its own verdicts.
  std::vector<Finding> findings() const;
};

// Whether two boards are one: by serial number where both have one, else by path and serial.
bool SameBoard(const BoardIdentity& a, const BoardIdentity& b);

class RunParts {
 public:
  // A run starts, on this board or, when none is connected, on the first that connects.
  void start(const std::optional<RunBoard>& board);
  // A board connected in its application firmware while the run lasts: it runs what follows.
  void connected(const RunBoard& board);
  // The sequencer panel's calls: a step's rest check begins, a check read an input group, a
  // verdict.
  void step_begins(int step);
  void reading(int step, CheckPhase phase, std::uint32_t port, std::uint32_t image);
  void verdict(int step, bool passed);
  // An output switched by hand during the run, at `step`: the verdicts that follow are kept but
  // no longer diagnosed, and the run is no verdict on its boards.
  void hand_switched(int output, int step) { disturbance_.output_switched(output, step); }
  // The run ended: the board running it stops the clock.
  void end();

  const RunDisturbance& disturbance() const { return disturbance_; }

  // In the order the boards first ran.
  std::span<const RunPart> parts() const { return parts_; }
  // Passes over the plan (or over the one step) begun.
  int passes() const { return pass_; }

 private:
  RunPart* current();
  void leave_current();

  std::vector<RunPart> parts_;
  std::optional<std::size_t> current_;
  int pass_ = 1;
  std::set<int> judged_this_pass_;
  RunDisturbance disturbance_;
};
