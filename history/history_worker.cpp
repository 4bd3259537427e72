/*
 * Turns each call into a closure that owns its arguments and queues it for one thread, whose loop
 * runs the closures in turn with a HistoryWriter local to that loop. Results leave through done,
 * called inside the job. The destructor queues an empty job behind the rest, which ends the loop,
 * and then joins.
 */
#include "history/history_worker.h"

#include <chrono>
#include <optional>
#include <utility>

namespace {

// How long the idle thread sleeps between looks at its queue; a job wakes it at once.
constexpr std::chrono::milliseconds kIdleWait{60'000};

// store() forwards waiting records when it opens the store, so the first query can already find
// them.
RunsAnswer QueryRuns(HistoryWriter& writer, const HistoryQuery& query) {
  HistoryResult<HistoryStore*> store = writer.store();
  if (!store)
    return store.error();
  auto runs = store.value()->query_runs(query);
  if (!runs)
    return runs.error();
  return FoundRuns{std::move(runs.value()), store.value()->location()};
}

}  // namespace

// enabled_ and jobs_ are declared before thread_, so both exist when run() starts to read them.
HistoryWorker::HistoryWorker(bool enabled, std::string uri, std::string spool_folder)
    : enabled_(enabled),
      thread_(&HistoryWorker::run, this, std::move(uri), std::move(spool_folder)) {}

HistoryWorker::~HistoryWorker() {
  jobs_.push(Job{});
  thread_.join();
}

void HistoryWorker::post(Job job) {
  // An empty job from a caller is dropped, since in the queue it would end the thread.
  if (job)
    jobs_.push(std::move(job));
}

void HistoryWorker::record(SelfTestRun run, std::function<void(const RecordOutcome&)> done) {
  post([run = std::move(run), done = std::move(done)](HistoryWriter& writer) {
    done(writer.record(run));
  });
}

void HistoryWorker::record(FlashRecord flash, std::function<void(const RecordOutcome&)> done) {
  post([flash = std::move(flash), done = std::move(done)](HistoryWriter& writer) {
    done(writer.record(flash));
  });
}

void HistoryWorker::sync(std::function<void(const SyncOutcome&)> done) {
  post([done = std::move(done)](HistoryWriter& writer) { done(writer.sync()); });
}

void HistoryWorker::query_runs(HistoryQuery query, std::function<void(const RunsAnswer&)> done) {
  post([query = std::move(query), done = std::move(done)](HistoryWriter& writer) {
    done(QueryRuns(writer, query));
  });
}

void HistoryWorker::run(std::string uri, std::string spool_folder) {
  // Made here, so that even opening the store and the spool happens off the caller's thread.
  HistoryWriter writer(enabled_, std::move(uri), std::move(spool_folder));
  for (;;) {
    std::optional<Job> job = jobs_.wait(kIdleWait);
    if (!job)
      continue;
    if (!*job)
      return;
    (*job)(writer);
  }
}
