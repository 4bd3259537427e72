// The local spool: the records that the chosen store could not take (its server down, the
// connection lost, a lock held too long), kept in a SQLite file of their own, one file for each
// store, until they are forwarded to it in the order they were taken. A record the store refuses
// for good (its own data) is set aside, whole and with the store's reason, in a file of its own
// beside the spool's (kSetAsideSuffix), and forwarding goes on with the next.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "history/history_record.h"
#include "history/history_store.h"

class SqlConnection;
class SqlHistoryStore;
struct SyncOutcome;

// The folder of the spool files: "spool" in the program's data folder, beside the default store.
HistoryResult<std::string> DefaultSpoolFolder();

// What names a store for its spool: the SQLite file's absolute path, or the server, port,
// database and user of a PostgreSQL location (never its password).
HistoryResult<std::string> StoreIdentity(std::string_view uri);

// How the file of a spool's records set aside ends, after the spool file's name without its
// ".sqlite". It is a history store of its own, with a table "set_aside" of the reasons.
inline constexpr std::string_view kSetAsideSuffix = ".set-aside.sqlite";

class RecordSpool {
 public:
  // The spool of the store that uri names, in folder (made if missing).
  static HistoryResult<std::unique_ptr<RecordSpool>> Open(std::string_view uri,
                                                          const std::string& folder);
  // The number of records waiting for the store at uri, without making its spool file.
  static HistoryResult<std::size_t> Waiting(std::string_view uri, const std::string& folder);
  // The number of records set aside for the store at uri, without making any file.
  static HistoryResult<std::size_t> SetAside(std::string_view uri, const std::string& folder);

  explicit RecordSpool(std::unique_ptr<SqlHistoryStore> spool);
  ~RecordSpool();
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;

  HistoryResult<std::int64_t> keep(const SelfTestRun& run);
  // A run whose steps are run.steps followed by all that `more` gives.
  HistoryResult<std::int64_t> keep(const SelfTestRun& run, StepSource& more);
  HistoryResult<std::int64_t> keep(const FlashRecord& flash);
  HistoryResult<std::size_t> waiting();
  HistoryResult<std::size_t> set_aside();
  // Sends the waiting records to store oldest first; each leaves the spool once the store has
  // it. A record the store already holds (its acknowledgement was lost, or another forwarder
  // sent it) is not written again. A run's steps go a chunk at a time, inside the store's one
  // transaction for the run. A record refused for good is set aside and the next one goes; a
  // passing failure stops, so that what waits keeps its order.
  SyncOutcome forward(HistoryStore& store);
  std::string location() const;

 private:
  // The store of the records set aside, opened (and made) when first needed.
  HistoryResult<SqlHistoryStore*> set_aside_store();
  // Keeps a refused record whole in the set-aside store with the store's reason.
  HistoryResult<bool> set_aside(const SelfTestRun& run, const HistoryError& why);
  HistoryResult<bool> set_aside(const FlashRecord& flash, const HistoryError& why);
  HistoryResult<bool> keep_reason(std::string_view kind, std::int64_t id, const std::string& why);

  std::unique_ptr<SqlHistoryStore> spool_;
  std::unique_ptr<SqlHistoryStore> set_aside_;
  std::unique_ptr<SqlConnection> reasons_;
};
