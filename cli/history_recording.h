// What the command line keeps in the test history: every self-test run and every flash, written
// when it ends (also when it ends early). A store that cannot be written never costs a verdict:
// the program says that the record was not kept, and its exit code stays the test's.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console.h"
#include "flash.h"
#include "history_store.h"
#include "self_test.h"

// Where the history goes: the default store, another one (--history URI), or none.
struct HistoryTarget {
  bool enabled = true;
  std::string uri;  // empty: the default store
};

class HistoryRecorder {
 public:
  HistoryRecorder(HistoryTarget target, bool simulated, Console& console);

  // Records each run; says so on the console for a run that could not be kept.
  void record_runs(std::span<const TestReport> reports);
  void record_flash(const FlashReport& report, const FlashSettings& settings,
                    std::chrono::system_clock::time_point started);

 private:
  HistoryStore* store();  // opened on first use; null (after saying why) when it cannot be

  HistoryTarget target_;
  bool simulated_;
  Console& console_;
  std::unique_ptr<HistoryStore> store_;
  std::optional<std::string> open_error_;
};

// The history record of a run (station and program filled in).
SelfTestRun ToHistoryRun(const TestReport& report, bool simulated);
