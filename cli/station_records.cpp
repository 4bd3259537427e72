#include "cli/station_records.h"

#include <memory>

#include "cli/history_recording.h"

StationRecords::StationRecords(bool enabled, std::string uri, bool simulated, Console& console,
                               std::string spool_folder)
    : simulated_(simulated),
      console_(console),
      worker_(enabled, std::move(uri), std::move(spool_folder)) {
  worker_.post([](HistoryWriter& writer) { writer.rest_store_after_failure(kStoreRest); });
}

void StationRecords::keep_run(TestReport report) {
  if (!worker_.enabled())
    return;
  // The journal's file goes with the report: the steps are read where they are written.
  auto kept = std::make_shared<TestReport>(std::move(report));
  SelfTestRun run = ToHistoryRun(*kept, simulated_);
  worker_.post([this, kept, run = std::move(run)](HistoryWriter& writer) {
    JournalSteps steps(kept->steps);
    TellFate(console_, writer.record(run, steps), "the run on " + kept->board.path);
  });
}

void StationRecords::keep_flash(const FlashReport& report, const FlashSettings& settings,
                                std::chrono::system_clock::time_point started) {
  if (!worker_.enabled())
    return;
  worker_.record(ToFlashRecord(report, settings, started, simulated_),
                 [this, what = "the flash of " + report.path](const RecordOutcome& outcome) {
                   TellFate(console_, outcome, what);
                 });
}
