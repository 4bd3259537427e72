// The history written off the caller's thread: a thread of its own owns the HistoryWriter and runs
// the jobs given to it one at a time, in the order given, so that a store that is slow or never
// answers holds up only that thread. Each job's result goes to a callback on the worker's thread;
// a window posts it on to its own. No Qt here.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/event_queue.h"
#include "history/history_record.h"
#include "history/history_store.h"
#include "history/history_writer.h"

// What a query of the store's runs found.
struct FoundRuns {
  std::vector<SelfTestRun> runs;
  std::string location;  // the store's, for the reader
};

// The runs found, or why the store could not be asked.
using RunsAnswer = HistoryResult<FoundRuns>;

class HistoryWorker {
 public:
  // A job runs on the worker's thread with the writer, which no other thread touches.
  using Job = std::function<void(HistoryWriter&)>;

  // Starts the thread; its writer is HistoryWriter(enabled, uri, spool_folder), made there.
  HistoryWorker(bool enabled, std::string uri, std::string spool_folder = {});
  // Runs the jobs still queued (each as long as the store's own time limits let it), then ends
  // the thread.
  ~HistoryWorker();
  HistoryWorker(const HistoryWorker&) = delete;
  HistoryWorker& operator=(const HistoryWorker&) = delete;

  bool enabled() const { return enabled_; }

  // Queues a job behind the others. Safe from any thread, a job's callback included.
  void post(Job job);
  // The writer's calls as jobs: done gets the result, on the worker's thread.
  void record(SelfTestRun run, std::function<void(const RecordOutcome&)> done);
  void record(FlashRecord flash, std::function<void(const RecordOutcome&)> done);
  void sync(std::function<void(const SyncOutcome&)> done);
  void query_runs(HistoryQuery query, std::function<void(const RunsAnswer&)> done);

 private:
  void run(std::string uri, std::string spool_folder);

  const bool enabled_;
  // An empty job tells the thread that no more will come.
  EventQueue<Job> jobs_;
  std::thread thread_;
};
