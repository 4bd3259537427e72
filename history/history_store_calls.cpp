/*
 * Puts a noexcept front on the store: the public calls pass their arguments to the do_ methods
 * that do the work. An exception that got out of a noexcept call would end the program, so the
 * work runs inside Guarded, which is handed the error kind and words for that call. Recording uses
 * WriteFailed and reading uses ReadFailed. The summary is the one call that also checks its
 * request before any work starts.
 */
#include "history/history_guard.h"
#include "history/history_store.h"

namespace {

// A run whose steps are all in the record itself.
class NoMoreSteps final : public StepSource {
 public:
  HistoryResult<bool> rewind() override { return true; }
  // Empties the caller's chunk, so steps left in it from an earlier read cannot be taken for new
  // ones.
  HistoryResult<bool> next(std::vector<TestStepRecord>& chunk) override {
    chunk.clear();
    return true;
  }
};

}  // namespace

HistoryResult<std::int64_t> HistoryStore::record_run(const SelfTestRun& run) noexcept {
  NoMoreSteps none;
  // Goes through the other overload, so both share one guard and one error text. The empty source
  // lives on this stack frame and is gone once the call returns.
  return record_run(run, none);
}

HistoryResult<std::int64_t> HistoryStore::record_run(const SelfTestRun& run,
                                                     StepSource& more) noexcept {
  return Guarded<std::int64_t>(HistoryErrorKind::WriteFailed, "the self-test run was not recorded",
                               [&] { return do_record_run(run, more); });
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

HistoryResult<UnitRuns> HistoryStore::unit_runs(std::string_view dut_id,
                                                std::optional<HistoryTime> before) noexcept {
  return Guarded<UnitRuns>(HistoryErrorKind::ReadFailed, "the unit's runs could not be read",
                           [&] { return do_unit_runs(dut_id, before); });
}

HistoryResult<HistorySummary> HistoryStore::summary(const SummaryRequest& request) noexcept {
  return Guarded<HistorySummary>(
      HistoryErrorKind::ReadFailed, "the summary could not be read",
      [&]() -> HistoryResult<HistorySummary> {
        // Equal ends are refused too: runs count from since up to but not including until, so
        // 10:00 to 10:00 could hold none. A window with either end open passes.
        if (request.since && request.until && *request.until <= *request.since)
          return HistoryError{HistoryErrorKind::BadQuery,
                              "the summary's window ends before it "
                              "begins: --until must be later than "
                              "--since"};
        // Refuses 1, 0 and negative numbers, so do_summary can rely on a row of at least two
        // units.
        if (request.wear_units < 2)
          return HistoryError{HistoryErrorKind::BadQuery,
                              "a worn fixture shows on at least 2 units in a row"};
        return do_summary(request);
      });
}

HistoryResult<std::vector<std::string>> HistoryStore::stations(
    const StationsQuery& query) noexcept {
  return Guarded<std::vector<std::string>>(HistoryErrorKind::ReadFailed,
                                           "the stations could not be read",
                                           [&] { return do_stations(query); });
}
