// The history store over either backend's connection: the same statements for both.
#pragma once

#include <memory>
#include <string>

#include "history_store.h"
#include "sql_connection.h"

class SqlHistoryStore final : public HistoryStore {
 public:
  // db has its schema checked already; where names the store in messages.
  SqlHistoryStore(std::unique_ptr<SqlConnection> db, std::string where)
      : db_(std::move(db)), where_(std::move(where)) {}

  std::string location() const override { return where_; }

 private:
  HistoryResult<std::int64_t> do_record_run(const SelfTestRun& run) override;
  HistoryResult<std::int64_t> do_record_flash(const FlashRecord& flash) override;
  HistoryResult<std::vector<SelfTestRun>> do_query_runs(const HistoryQuery& query) override;
  HistoryResult<std::vector<FlashRecord>> do_query_flashes(const HistoryQuery& query) override;

  std::unique_ptr<SqlConnection> db_;
  std::string where_;
};
