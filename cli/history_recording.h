// What the command line keeps in the test history: every self-test run and every flash, written
// when it ends (also when it ends early). A store that cannot be written never costs a verdict:
// the program says that the record was not kept, and its exit code stays the test's.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "board_records.h"
#include "console.h"
#include "flash.h"
#include "self_test.h"

class HistoryRecorder {
 public:
  // uri empty: the default store.
  HistoryRecorder(bool enabled, std::string uri, bool simulated, Console& console)
      : writer_(enabled, std::move(uri)), simulated_(simulated), console_(console) {}

  // Records each run; says so on the console for a run that could not be kept.
  void record_runs(std::span<const TestReport> reports);
  void record_flash(const FlashReport& report, const FlashSettings& settings,
                    std::chrono::system_clock::time_point started);

 private:
  HistoryWriter writer_;
  bool simulated_;
  Console& console_;
};

// The history record of a run (station and program filled in).
SelfTestRun ToHistoryRun(const TestReport& report, bool simulated);
