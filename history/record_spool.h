// The local spool: the records that the chosen store could not take (its server down, the
// connection lost, a lock held too long), kept in a SQLite file of their own, one file for each
// store, until they are forwarded to it in the order they were taken.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "history/history_record.h"
#include "history/history_store.h"

class SqlHistoryStore;
struct SyncOutcome;

// The folder of the spool files: "spool" in the program's data folder, beside the default store.
HistoryResult<std::string> DefaultSpoolFolder();

// What names a store for its spool: the SQLite file's absolute path, or the server, port,
// database and user of a PostgreSQL location (never its password).
HistoryResult<std::string> StoreIdentity(std::string_view uri);

class RecordSpool {
 public:
  // The spool of the store that uri names, in folder (made if missing).
  static HistoryResult<std::unique_ptr<RecordSpool>> Open(std::string_view uri,
                                                          const std::string& folder);
  // The number of records waiting for the store at uri, without making its spool file.
  static HistoryResult<std::size_t> Waiting(std::string_view uri, const std::string& folder);

  explicit RecordSpool(std::unique_ptr<SqlHistoryStore> spool);
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  HistoryResult<std::int64_t> keep(const SelfTestRun& run);
  // A run whose steps are run.steps followed by all that `more` gives.
  HistoryResult<std::int64_t> keep(const SelfTestRun& run, StepSource& more);
  HistoryResult<std::int64_t> keep(const FlashRecord& flash);
  HistoryResult<std::size_t> waiting();
  // Sends the waiting records to store oldest first; each leaves the spool once the store has
  // it. A record the store already holds (its acknowledgement was lost) is not written again.
  // A run's steps go a chunk at a time, inside the store's one transaction for the run.
  SyncOutcome forward(HistoryStore& store);
  std::string location() const;

 private:
  std::unique_ptr<SqlHistoryStore> spool_;
};
