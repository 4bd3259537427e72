#include "history_guard.h"
#include "history_store.h"

HistoryResult<std::int64_t> HistoryStore::record_run(const SelfTestRun& run) noexcept {
  return Guarded<std::int64_t>(HistoryErrorKind::WriteFailed, "the self-test run was not recorded",
                               [&] { return do_record_run(run); });
}

HistoryResult<std::int64_t> HistoryStore::record_flash(const FlashRecord& flash) noexcept {
  return Guarded<std::int64_t>(HistoryErrorKind::WriteFailed, "the flash was not recorded",
                               [&] { return do_record_flash(flash); });
}

HistoryResult<std::vector<SelfTestRun>> HistoryStore::query_runs(
    const HistoryQuery& query) noexcept {
  return Guarded<std::vector<SelfTestRun>>(HistoryErrorKind::ReadFailed,
                                           "the self-test runs could not be read",
                                           [&] { return do_query_runs(query); });
}

HistoryResult<std::vector<FlashRecord>> HistoryStore::query_flashes(
    const HistoryQuery& query) noexcept {
  return Guarded<std::vector<FlashRecord>>(HistoryErrorKind::ReadFailed,
                                           "the flashes could not be read",
                                           [&] { return do_query_flashes(query); });
}
