// The window's self-test runs in the test history: what a run leaves there, made when it ends (by
// itself, by "СТОП", or with the window): one record for each board that took part, with only the
// steps that board ran. No widgets here; the window writes the records.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "ui/logic/run_parts.h"

// How a run was stopped.
enum class RunStop {
  None,          // it ended by itself
  User,          // "СТОП"
  WindowClosed,  // the window closed during it
};

// What the window knows of a run as it ends.
struct RunEnd {
  RunStop stop = RunStop::None;
  bool looped = false;  // "Зациклить" as the run ended
  std::string note;     // the window's note on the run: pauses, another board, how it stopped
  std::int64_t settle_ms = 0;
};

class WindowRunHistory {
 public:
  // A run starts on this board (none while none is connected), over the whole plan or one step.
  void started(const std::optional<RunBoard>& board, RunCoverage coverage);
  bool running() const { return running_; }
  // What the run under way has done, board by board.
  RunParts& parts() { return parts_; }

  // The run ended: a record of each board that took part, in the order they first ran; none when
  // no run was under way. Station, program and the emulator's mark are the writer's to fill.
  std::vector<SelfTestRun> ended(const RunEnd& end);

 private:
  RunCoverage coverage(bool looped) const;

  bool running_ = false;
  HistoryTime started_at_;
  RunCoverage coverage_ = RunCoverage::Plan;
  RunParts parts_;
};

// What a board's part of a run is kept as. A run cut short is aborted; else a part with a failed
// step fails, and one without passes only when it ran all the run covers: the whole plan, or
// (for one step) any verdict at all. Otherwise it is aborted.
RunResult PartResult(const RunPart& part, RunCoverage coverage, bool cut_short);
