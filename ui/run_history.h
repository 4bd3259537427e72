// The window's self-test runs in the test history: the verdicts and images of each run, written
// when the run ends (by itself, by "СТОП", or with the window). No widgets here.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "board_records.h"
#include "step_log.h"

// Where the window keeps its history; off unless the program asks for it.
struct HistoryOptions {
  bool enabled = false;
  std::string uri;  // empty: the default store
  bool simulated = false;
};

class WindowRunHistory {
 public:
  explicit WindowRunHistory(HistoryOptions options)
      : writer_(options.enabled, options.uri), simulated_(options.simulated) {}

  bool enabled() const { return writer_.enabled(); }
  HistoryWriter& writer() { return writer_; }

  // A run starts: the log is emptied.
  void started();
  bool running() const { return running_; }
  StepLog& log() { return log_; }

  // The run ended; facts carry the board and how it ended (station, program, times and the
  // simulated mark are filled in here). Empty when the record was kept or the history is off,
  // else why it was not.
  std::string ended(RunFacts facts, std::span<const Finding> findings);

 private:
  HistoryWriter writer_;
  bool simulated_;
  bool running_ = false;
  HistoryTime started_at_;
  StepLog log_;
};
