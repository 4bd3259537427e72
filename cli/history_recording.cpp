/*
 * Turns the reports of finished self-tests and flashes into history records, hands them to the
 * writer and tells the operator about those the store did not take. A run travels in two parts:
 * its facts in the record, its steps through JournalSteps, which reads them from the report's
 * journal while the writer records. WriteRunJUnit walks the same journal to write suites instead.
 * Lookups of a unit's earlier runs go to the store through the same writer.
 */
#include "cli/history_recording.h"

#include <algorithm>

#include "base/host_name.h"
#include "base/sha256.h"
#include "build_info/build_info.h"
#include "cli/reports.h"
#include "cli/station.h"
#include "device/version_word.h"

namespace {

// Steps go to the history this many at a time.
constexpr std::int64_t kStepsPerChunk = 512;

HistoryError JournalError(const StepJournal& journal) {
  return {HistoryErrorKind::ReadFailed, journal.error()};
}

std::string ProgramVersion() {
  return std::string(kProgramVersion) + " (" + kBuildId + ")";
}

std::string OriginStation(const RecordOrigin& origin) {
  return origin.station.empty() ? StationName() : origin.station;
}

}  // namespace

// Off and Kept stay silent, so a caller can pass on each outcome without checking it first.
void TellFate(Console& console, const RecordOutcome& outcome, const std::string& what) {
  switch (outcome.fate) {
    case RecordFate::Off:
    case RecordFate::Kept:
      return;
    case RecordFate::Spooled: {
      // The wording follows the count: 1 gives "1 record waits", 3 gives "3 records wait", and
      // without a positive count the text names no number.
      std::string waiting = "records wait";
      if (outcome.waiting == 1)
        waiting = "1 record waits";
      else if (outcome.waiting > 1)
        waiting = std::to_string(outcome.waiting) + " records wait";
      console.error("the record of " + what +
                    " waits in the local spool: the history store did not take it (" +
                    outcome.message + "); " + waiting +
                    " for the store (tv7r45-cli history sync sends them)");
      return;
    }
    case RecordFate::Lost:
      console.error("the record of " + what + " is lost: " + outcome.message);
      return;
  }
}

SelfTestRun ToHistoryRun(const TestReport& report, bool simulated) {
  RunFacts facts;
  facts.station = OriginStation(report.origin);
  facts.program_version = ProgramVersion();
  facts.board_path = report.board.path;
  facts.serial = report.board.serial;
  // A board whose firmware kind is not known is recorded as a marked application.
  facts.firmware = report.board.firmware.value_or(FirmwareKind::MarkedApplication);
  facts.app_version = report.board.app_version;
  facts.boot_version = report.board.boot_version;
  facts.dut_id = report.dut_id;
  facts.simulated = simulated;
  facts.started = report.started;
  facts.finished = report.finished;
  facts.settle_ms = report.settle_ms;
  facts.result = report.outcome;
  // A failure's message goes before the interruption: a run with both keeps only the message.
  if (report.failure)
    facts.note = report.failure->message;
  else if (report.interrupted)
    facts.note = "interrupted";
  facts.coverage = report.coverage;
  facts.repetitions = report.repetitions;
  facts.program = RecordingProgram::Cli;
  facts.operator_name = report.origin.operator_name;
  facts.slot = report.origin.slot;
  facts.attempt = report.origin.attempt;
  return MakeSelfTestRun(facts, {}, report.diagnosis);
}

HistoryResult<bool> JournalSteps::rewind() {
  next_ = 0;
  return true;
}

// Replaces the contents of chunk, so the caller must be done with the earlier steps. A failed read
// leaves next_ where it was.
HistoryResult<bool> JournalSteps::next(std::vector<TestStepRecord>& chunk) {
  chunk.clear();
  const bool read = journal_.for_range(next_, kStepsPerChunk, [&chunk](const StepRecord& step) {
    chunk.push_back(ToTestStep(step));
    return true;
  });
  if (!read)
    return JournalError(journal_);
  // Advances by the steps that came, not by the chunk size: after a full chunk of 512, a short one
  // of 488 moves next_ to 1000.
  next_ += static_cast<std::int64_t>(chunk.size());
  return true;
}

CliResult<> WriteRunJUnit(JUnitStream& stream, SelfTestRun run, const StepJournal& steps) {
  // At least one, so that a run that ended before its first step still gets a suite.
  const int repetitions = std::max(1, steps.last_repetition());
  int repetition = 1;
  bool taken = true;
  // Steps come in the order of their repetitions: each suite goes once its last step is read.
  const auto flush_to = [&](int last) {
    // Writes the suites before `last`, also those without steps. With steps of repetitions 1, 1
    // and 3, the third step first sends suite 1 with two steps, then suite 2 empty.
    for (; repetition < last && taken; ++repetition) {
      taken = stream.suite(run, repetition, repetitions);
      run.steps.clear();
    }
  };
  const bool read = steps.for_each([&](const StepRecord& step) {
    flush_to(step.repetition);
    run.steps.push_back(ToTestStep(step));
    // Stops reading the journal once the stream has refused a suite.
    return taken;
  });
  // The walk also ends early when the stream refuses, so only an error text from the journal marks
  // a failed read.
  if (!read && !steps.error().empty())
    return Failure{ExitCode::Usage, steps.error()};
  // No later step follows to push out the last suite; one past the end does it.
  flush_to(repetitions + 1);
  return {};
}

void HistoryRecorder::record_runs(std::span<const TestReport> reports) {
  for (const TestReport& report : reports) {
    // Holds a reference to the report's journal, so the report must stay alive until record
    // returns.
    JournalSteps steps(report.steps);
    TellFate(console_, writer_.record(ToHistoryRun(report, simulated_), steps),
             "the run on " + report.board.path);
  }
}

void HistoryRecorder::record_flash(const FlashReport& report, const FlashSettings& settings,
                                   std::chrono::system_clock::time_point started) {
  // Checked before the record is built, since building it hashes the whole firmware image.
  if (!writer_.enabled())
    return;
  TellFate(console_, writer_.record(ToFlashRecord(report, settings, started, simulated_)),
           "the flash of " + report.path);
}

FlashRecord ToFlashRecord(const FlashReport& report, const FlashSettings& settings,
                          std::chrono::system_clock::time_point started, bool simulated) {
  FlashRecord flash;
  flash.station = OriginStation(report.origin);
  flash.operator_name = report.origin.operator_name;
  flash.slot = report.origin.slot;
  flash.attempt = report.origin.attempt;
  flash.program_version = ProgramVersion();
  flash.board_path = report.path;
  // An empty serial or unit id leaves its field unset instead of storing an empty text.
  if (!report.serial.empty())
    flash.serial = report.serial;
  if (!report.dut_id.empty())
    flash.dut_id = report.dut_id;
  flash.program = RecordingProgram::Cli;
  flash.simulated = simulated;
  flash.started = started;
  flash.finished = std::chrono::system_clock::now();
  flash.image_size = static_cast<std::int64_t>(settings.image.size());
  flash.image_sha256 = Sha256Hex(settings.image);
  flash.expected_version = PlainVersionText(settings.expected_version);
  if (report.version_before)
    flash.version_before = PlainVersionText(*report.version_before);
  if (report.found_version)
    flash.found_version = PlainVersionText(*report.found_version);
  flash.result = FlashResultOf(report);
  // Taken from the flash's own measurement, so it need not equal finished minus started.
  flash.duration_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(report.duration).count();
  flash.message = report.failure ? report.failure->message : "verified";
  return flash;
}

std::optional<UnitRuns> HistoryRecorder::unit_runs(const std::string& dut_id) {
  // With the history off or no unit id there is nothing to ask, and nothing is said.
  if (!writer_.enabled() || dut_id.empty())
    return std::nullopt;
  HistoryResult<HistoryStore*> store = writer_.store();
  if (!store) {
    console_.error("the attempt of " + dut_id + " is not known: " + store.error().message);
    return std::nullopt;
  }
  HistoryResult<UnitRuns> found = store.value()->unit_runs(dut_id);
  if (!found) {
    console_.error("the attempt of " + dut_id + " is not known: " + found.error().message);
    return std::nullopt;
  }
  return std::move(found.value());
}

std::optional<int> HistoryRecorder::next_attempt(const std::string& dut_id) {
  const std::optional<UnitRuns> runs = unit_runs(dut_id);
  if (!runs)
    return std::nullopt;
  // A unit with two stored runs gets 3; one without runs gets 1.
  return static_cast<int>(runs->runs + 1);
}
