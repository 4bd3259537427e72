// The station's records on their way to the history, off the slots' paths: a slot hands its run
// or flash over and goes on at once; a thread of its own writes them, in the order given, to the
// store or (when the store does not take them in time) to the local spool. After a failure the
// store rests a while, so that a store that hangs costs that thread one wait, not one a record.
#pragma once

#include <chrono>
#include <string>

#include "cli/console.h"
#include "cli/flash.h"
#include "cli/self_test.h"
#include "history/history_worker.h"

// How long the store rests after it failed to take a record: its records go to the spool.
inline constexpr std::chrono::seconds kStoreRest{30};

class StationRecords {
 public:
  // As HistoryRecorder takes them; spool_folder empty: the default spool.
  StationRecords(bool enabled, std::string uri, bool simulated, Console& console,
                 std::string spool_folder = {});
  // Writes what was handed over (each record within the store's own time limits, or at once
  // to the spool while the store rests), then returns.
  ~StationRecords() = default;

  // Hands a run (its steps in its journal, read on the records' thread) or a flash over.
  void keep_run(TestReport report);
  void keep_flash(const FlashReport& report, const FlashSettings& settings,
                  std::chrono::system_clock::time_point started);

 private:
  bool simulated_;
  Console& console_;
  HistoryWorker worker_;
};
