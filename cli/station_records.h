// The station's records on their way to the history, off the slots' paths: a slot hands its run
// or flash over and goes on at once; a thread of its own writes them, in the order given, to the
// store or (when the store does not take them) to the local spool. After a failure the store
// rests a while, so that a store that hangs costs that thread one wait, not one a record. A
// record the store has not taken within kSpoolAfter is kept in the spool meanwhile by a second
// thread, so that nothing waits in memory on a store that hangs: each record carries its own id,
// and the store keeps it once however many ways it arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "base/event_queue.h"
#include "cli/console.h"
#include "cli/flash.h"
#include "cli/self_test.h"
#include "history/history_worker.h"

class RecordSpool;

// How long the store rests after it failed to take a record: its records go to the spool.
inline constexpr std::chrono::seconds kStoreRest{30};
// How long a record may wait for the store before it is kept in the spool as well.
inline constexpr std::chrono::milliseconds kSpoolAfter{1000};

class StationRecords {
 public:
  // As HistoryRecorder takes them; spool_folder empty: the default spool.
  StationRecords(bool enabled, std::string uri, bool simulated, Console& console,
                 std::string spool_folder = {});
  // Writes what was handed over (each record within the store's own time limits, or at once
  // to the spool while the store rests; the spool has each by kSpoolAfter), then returns.
  ~StationRecords();
  StationRecords(const StationRecords&) = delete;
  StationRecords& operator=(const StationRecords&) = delete;

  // Hands a run (its steps read from its journal) or a flash over.
  void keep_run(const TestReport& report);
  void keep_flash(const FlashReport& report, const FlashSettings& settings,
                  std::chrono::system_clock::time_point started);

 private:
  using Record = std::variant<SelfTestRun, FlashRecord>;
  // A record handed to both threads: done once the store's writer has finished with it.
  struct Handed {
    std::shared_ptr<const Record> record = {};
    std::shared_ptr<std::atomic<bool>> done = {};
    std::chrono::steady_clock::time_point spool_at = {};
    std::string what = {};  // "the run on sim:/board0", for messages
    bool last = false;      // no more will come
  };
  void hand_over(Record record, std::string what);
  // The second thread: keeps in the spool each record the writer has not finished in time.
  void guard(std::string uri, std::string spool_folder);

  bool enabled_;
  bool simulated_;
  Console& console_;
  EventQueue<Handed> handed_;
  std::thread guard_;
  HistoryWorker worker_;
};
