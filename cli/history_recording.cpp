#include "history_recording.h"

#include "build_info.h"
#include "sha256.h"
#include "station.h"
#include "version_word.h"

namespace {

constexpr char kNotKept[] = "the record was not kept in the history: ";

// Empty when the record was kept (or the history is off); else what became of it, and why.
std::string Trouble(const RecordOutcome& outcome) {
  switch (outcome.fate) {
    case RecordFate::Off:
    case RecordFate::Kept:
      break;
    case RecordFate::Spooled:
      return "it waits in the local spool (" + std::to_string(outcome.waiting) +
             " waiting) until the store can take it: " + outcome.message;
    case RecordFate::Lost:
      return "it is lost: " + outcome.message;
  }
  return {};
}

std::string ProgramVersion() {
  return std::string(kProgramVersion) + " (" + kBuildId + ")";
}

RunResult ToRunResult(TestOutcome outcome) {
  switch (outcome) {
    case TestOutcome::Pass:
      return RunResult::Pass;
    case TestOutcome::Fail:
      return RunResult::Fail;
    case TestOutcome::Aborted:
      break;
  }
  return RunResult::Aborted;
}

}  // namespace

SelfTestRun ToHistoryRun(const TestReport& report, bool simulated) {
  RunFacts facts;
  facts.station = StationName();
  facts.program_version = ProgramVersion();
  facts.board_path = report.board.path;
  facts.serial = report.board.serial;
  facts.firmware = report.board.firmware.value_or(FirmwareKind::MarkedApplication);
  facts.app_version = report.board.app_version;
  facts.boot_version = report.board.boot_version;
  facts.dut_id = report.dut_id;
  facts.simulated = simulated;
  facts.started = report.started;
  facts.finished = report.finished;
  facts.settle_ms = report.settle_ms;
  facts.result = ToRunResult(report.outcome);
  if (report.failure)
    facts.note = report.failure->message;
  else if (report.interrupted)
    facts.note = "interrupted";
  return MakeSelfTestRun(facts, report.steps, report.diagnosis);
}

void HistoryRecorder::record_runs(std::span<const TestReport> reports) {
  for (const TestReport& report : reports) {
    const std::string error = Trouble(writer_.record(ToHistoryRun(report, simulated_)));
    if (!error.empty())
      console_.error(kNotKept + report.board.path + ": " + error);
  }
}

void HistoryRecorder::record_flash(const FlashReport& report, const FlashSettings& settings,
                                   std::chrono::system_clock::time_point started) {
  if (!writer_.enabled())
    return;
  FlashRecord flash;
  flash.station = StationName();
  flash.program_version = ProgramVersion();
  flash.board_path = report.path;
  if (!report.serial.empty())
    flash.serial = report.serial;
  flash.simulated = simulated_;
  flash.started = started;
  flash.finished = std::chrono::system_clock::now();
  flash.image_size = static_cast<std::int64_t>(settings.image.size());
  flash.image_sha256 = Sha256Hex(settings.image);
  flash.expected_version = PlainVersionText(settings.expected_version);
  if (report.found_version)
    flash.found_version = PlainVersionText(*report.found_version);
  flash.result = !report.failure                                 ? FlashResult::Verified
                 : report.failure->code == ExitCode::Interrupted ? FlashResult::Aborted
                                                                 : FlashResult::Failed;
  flash.duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(report.duration).count();
  flash.message = report.failure ? report.failure->message : "verified";
  const std::string error = Trouble(writer_.record(flash));
  if (!error.empty())
    console_.error(kNotKept + error);
}
