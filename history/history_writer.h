// The history as a program writes it: the chosen store, opened on first use, and behind it a
// local spool that keeps what the store could not take until it can be forwarded. A record is
// kept whole in one of them, or the caller is told that it is lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "history/history_store.h"

class RecordSpool;

// What became of a record.
enum class RecordFate {
  Off,      // the history is off
  Kept,     // in the chosen store
  Spooled,  // the store could not take it: kept in the spool, forwarded later
  Lost,     // neither the store nor the spool could take it
};

struct RecordOutcome {
  RecordFate fate = RecordFate::Off;
  // Why the store did not take it (and, when lost, why the spool did not); empty when kept.
  std::string message;
  // Records that wait in the spool for this store after this one (0 when unknown).
  std::size_t waiting = 0;
  // Records the store refused for good, set aside in the spool (0 when unknown).
  std::size_t set_aside = 0;
};

// A record the store refused for good, set aside in the spool: its uid and the store's reason.
struct Refusal {
  std::string uid;
  std::string reason;
};

// What forwarding the spool did: the records sent before it ended, and why it stopped early.
struct SyncOutcome {
  std::size_t forwarded = 0;
  std::size_t waiting = 0;                 // left in the spool
  std::optional<HistoryError> error = {};  // why forwarding stopped: a passing failure
  std::size_t set_aside = 0;               // all the spool holds apart, refused for good
  std::vector<Refusal> refused = {};       // the records set aside in this pass
  // Records that stay in the spool although forwarding went on past them: sent ones that the
  // spool could not let go of, or refused ones it could not set aside (a full disk, say). Sent
  // ones are found by uid in the store next time and not written again.
  std::optional<HistoryError> left_behind = {};
};

class HistoryWriter {
 public:
  // uri empty: the default store. spool_folder empty: the spool folder of the program's data
  // folder (DefaultSpoolFolder()).
  HistoryWriter(bool enabled, std::string uri, std::string spool_folder = {});
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  bool enabled() const { return enabled_; }
  // After the store failed to take a record or to open (for a passing reason), the records of
  // the next `rest` go straight to the spool, without asking the store again: a store that hangs
  // costs one wait, not one a record. 0 (the default): the store is asked for every record.
  void rest_store_after_failure(std::chrono::milliseconds rest) { rest_ = rest; }
  // Writes the record (a unique id is made for one that has none): to the store, after the
  // records that wait for it; else to the spool.
  RecordOutcome record(const SelfTestRun& run);
  // A run whose steps are run.steps followed by all that `more` gives, read as they are written
  // (again from the first for the spool, should the store refuse the run).
  RecordOutcome record(const SelfTestRun& run, StepSource& more);
  RecordOutcome record(const FlashRecord& flash);
  // Forwards the spool's records to the store, oldest first, each exactly once.
  SyncOutcome sync();
  // The records set aside in the spool, refused by the store for good (0 when unknown).
  std::size_t set_aside();
  // How many records wait in the spool for this store; nullopt when that cannot be told.
  std::optional<std::size_t> waiting();
  // The store, opened (and its spool forwarded) if need be, or why it cannot be. A store that
  // could not be opened is tried again on the next call.
  HistoryResult<HistoryStore*> store();

 private:
  // more: the run's further steps; null for a flash.
  template <typename Record>
  RecordOutcome write(Record record, StepSource* more);
  // The store, opened if need be; nothing forwarded.
  HistoryResult<HistoryStore*> open_store();
  HistoryResult<RecordSpool*> spool();

  // Whether the store rests now (rest_store_after_failure); its last failure in `why`.
  bool resting(std::string& why) const;
  void rest_after(const std::string& why);

  bool enabled_;
  std::chrono::milliseconds rest_{0};
  std::chrono::steady_clock::time_point rest_until_{};
  std::string rest_reason_;
  std::string uri_;
  std::string spool_folder_;
  std::unique_ptr<HistoryStore> store_;
  std::unique_ptr<RecordSpool> spool_;
};
