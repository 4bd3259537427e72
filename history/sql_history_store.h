// The history store over either backend's connection: the same statements for both.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "history/history_schema.h"
#include "history/history_store.h"
#include "history/sql_connection.h"

class SqlHistoryStore final : public HistoryStore {
 public:
  // db has its schema checked already; where names the store in messages; use says whether it
  // is the history (which counts the attempts of records that come without) or a spool.
  SqlHistoryStore(std::unique_ptr<SqlConnection> db, std::string where,
                  SchemaUse use = SchemaUse::History)
      : db_(std::move(db)), where_(std::move(where)), use_(use) {}

  std::string location() const override { return where_; }

  // Removes a run with its steps and findings, or a flash (the spool, once a record went on).
  HistoryResult<bool> remove_run(std::int64_t id);
  HistoryResult<bool> remove_flash(std::int64_t id);
  // Runs and flashes together.
  HistoryResult<std::size_t> count_records();
  // The steps of the stored run with this id, read a chunk at a time while the source lives
  // (the store must outlive it).
  std::unique_ptr<StepSource> stored_steps(std::int64_t run_id);

 private:
  // The id of the record with this uid, if the store has it; none for an empty uid.
  SqlStatus find_by_uid(std::string_view sql, const std::string& uid,
                        std::optional<std::int64_t>& id);
  // The id of the record with this uid that another writer committed first; refusal when none.
  HistoryResult<std::int64_t> kept_before(std::string_view sql, const std::string& uid,
                                          const HistoryError& refusal);
  // One record in its transaction; duplicate says the store refused it for another's copy.
  HistoryResult<std::int64_t> write_run(const SelfTestRun& run, StepSource& more, bool& duplicate);
  HistoryResult<std::int64_t> write_flash(const FlashRecord& flash, bool& duplicate);
  HistoryResult<bool> remove(std::span<const std::string_view> statements, std::int64_t id);
  // The attempt a new record of the unit is: the one it carries, else (when it names a unit)
  // the unit's runs that started before it, plus one (dut_id none: no attempt). A record that went
  // through a spool while the store was down so learns its attempt when it reaches the store.
  SqlStatus attempt_of(const std::optional<std::string>& dut_id, HistoryTime started,
                       std::optional<int>& attempt);
  // Inserts steps of run `id`, numbered on from seq.
  SqlStatus insert_steps(std::int64_t id, std::span<const TestStepRecord> steps, std::int64_t& seq);

  friend class StoredSteps;

  HistoryResult<std::int64_t> do_record_run(const SelfTestRun& run, StepSource& more) override;
  HistoryResult<std::int64_t> do_record_flash(const FlashRecord& flash) override;
  HistoryResult<std::vector<SelfTestRun>> do_query_runs(const HistoryQuery& query) override;
  HistoryResult<std::vector<FlashRecord>> do_query_flashes(const HistoryQuery& query) override;
  HistoryResult<UnitRuns> do_unit_runs(std::string_view dut_id,
                                       std::optional<HistoryTime> before) override;
  HistoryResult<HistorySummary> do_summary(const SummaryRequest& request) override;
  HistoryResult<std::vector<std::string>> do_stations(const StationsQuery& query) override;

  std::unique_ptr<SqlConnection> db_;
  std::string where_;
  SchemaUse use_;
};
