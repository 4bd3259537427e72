#include "history_recording.h"

#include "build_info.h"
#include "poll.h"
#include "reports.h"
#include "sha256.h"
#include "station.h"

namespace {

constexpr char kNotKept[] = "the record was not kept in the history: ";

BoardFirmware ToBoardFirmware(std::optional<Firmware> firmware) {
  switch (firmware.value_or(Firmware::Application)) {
    case Firmware::ApplicationUnmarked:
      return BoardFirmware::ApplicationUnmarked;
    case Firmware::Bootloader:
      return BoardFirmware::Bootloader;
    case Firmware::Application:
      break;
  }
  return BoardFirmware::Application;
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

std::optional<std::string> Optional(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

SelfTestRun ToHistoryRun(const TestReport& report, bool simulated) {
  SelfTestRun run;
  run.station = StationName();
  run.program_version = std::string(kProgramVersion) + " (" + kBuildId + ")";
  run.board_path = report.board.path;
  run.firmware = ToBoardFirmware(report.board.firmware);
  run.app_version = report.board.app_version ? PlainVersionText(*report.board.app_version) : "";
  if (report.board.boot_version)
    run.boot_version = PlainVersionText(*report.board.boot_version);
  run.usb_serial = Optional(report.board.serial);
  run.dut_id = Optional(report.dut_id);
  run.simulated = simulated;
  run.started = report.started;
  run.finished = report.finished;
  run.settle_ms = report.settle_ms;
  run.result = ToRunResult(report.outcome);
  if (report.failure)
    run.note = report.failure->message;
  else if (report.interrupted)
    run.note = "interrupted";
  for (const StepRecord& step : report.steps) {
    run.steps.push_back({step.repetition, step.n, StepOutputText(step.n), StepInputText(step.n),
                         step.passed ? StepVerdict::Pass : StepVerdict::Fail, step.rest1,
                         step.rest2, step.active1, step.active2});
  }
  for (const Finding& finding : report.diagnosis) {
    auto details = FindingJson(finding);
    details.erase("kind");
    details.erase("text");
    run.findings.push_back(
        {std::string(FindingKindName(finding.kind)), finding.text, details.dump()});
  }
  return run;
}

HistoryRecorder::HistoryRecorder(HistoryTarget target, bool simulated, Console& console)
    : target_(std::move(target)), simulated_(simulated), console_(console) {}

HistoryStore* HistoryRecorder::store() {
  if (!target_.enabled || open_error_)
    return nullptr;
  if (!store_) {
    auto opened = OpenHistoryStore(target_.uri);
    if (!opened) {
      open_error_ = opened.error().message;
      return nullptr;
    }
    store_ = std::move(opened.value());
  }
  return store_.get();
}

void HistoryRecorder::record_runs(std::span<const TestReport> reports) {
  if (!target_.enabled)
    return;
  for (const TestReport& report : reports) {
    HistoryStore* history = store();
    if (history == nullptr) {
      console_.error(kNotKept + report.board.path + ": " + *open_error_);
      continue;
    }
    const auto written = history->record_run(ToHistoryRun(report, simulated_));
    if (!written)
      console_.error(kNotKept + report.board.path + ": " + written.error().message);
  }
}

void HistoryRecorder::record_flash(const FlashReport& report, const FlashSettings& settings,
                                   std::chrono::system_clock::time_point started) {
  if (!target_.enabled)
    return;
  FlashRecord flash;
  flash.station = StationName();
  flash.program_version = std::string(kProgramVersion) + " (" + kBuildId + ")";
  flash.board_path = report.path;
  flash.serial = Optional(report.serial);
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
  HistoryStore* history = store();
  if (history == nullptr) {
    console_.error(std::string(kNotKept) + *open_error_);
    return;
  }
  if (const auto written = history->record_flash(flash); !written)
    console_.error(kNotKept + written.error().message);
}
