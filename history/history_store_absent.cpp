// A Windows build made without its SQLite and libpq (TV7R45_WINDOWS_LIBS, from
// scripts/windows_libs.sh) keeps no history. Every way to a store says so, and the programs carry
// on without one.
#include "history/history_store.h"
#include "history/history_writer.h"
#include "history/record_spool.h"
#include "history/sql_history_store.h"

namespace {

HistoryError NoHistory() {
  return {HistoryErrorKind::Unavailable,
          "this build keeps no history (it was made without its database libraries)"};
}

}  // namespace

std::string_view HistoryLocationHelp() {
  return "Not in this build: it keeps no history";
}

HistoryResult<std::string> DefaultHistoryPath() {
  return NoHistory();
}

HistoryResult<HistoryLocation> ParseHistoryLocation(std::string_view) {
  return NoHistory();
}

HistoryResult<std::unique_ptr<HistoryStore>> OpenHistoryStore(std::string_view, HistoryAccess) {
  return NoHistory();
}

HistoryResult<SchemaMove> MigrateHistoryStore(std::string_view) {
  return NoHistory();
}

HistoryResult<std::string> DefaultSpoolFolder() {
  return NoHistory();
}

HistoryResult<std::string> StoreIdentity(std::string_view) {
  return NoHistory();
}

RecordSpool::RecordSpool(std::unique_ptr<SqlHistoryStore> spool) : spool_(std::move(spool)) {}
RecordSpool::~RecordSpool() = default;

HistoryResult<std::unique_ptr<RecordSpool>> RecordSpool::Open(std::string_view,
                                                              const std::string&) {
  return NoHistory();
}

HistoryResult<std::size_t> RecordSpool::Waiting(std::string_view, const std::string&) {
  return NoHistory();
}

// No spool is ever opened in this build: the calls below are never reached.
HistoryResult<std::size_t> RecordSpool::SetAside(std::string_view, const std::string&) {
  return NoHistory();
}

HistoryResult<std::size_t> RecordSpool::set_aside() {
  return NoHistory();
}

HistoryResult<std::int64_t> RecordSpool::keep(const SelfTestRun&) {
  return NoHistory();
}

HistoryResult<std::int64_t> RecordSpool::keep(const SelfTestRun&, StepSource&) {
  return NoHistory();
}

HistoryResult<std::int64_t> RecordSpool::keep(const FlashRecord&) {
  return NoHistory();
}

HistoryResult<std::size_t> RecordSpool::waiting() {
  return NoHistory();
}

SyncOutcome RecordSpool::forward(HistoryStore&) {
  return {0, 0, NoHistory()};
}

std::string RecordSpool::location() const {
  return {};
}
