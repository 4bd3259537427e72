// What the command line keeps in the test history: every self-test run and every flash, written
// when it ends (also when it ends early). A store that cannot take a record never costs a
// verdict: the record waits in the local spool (or, when that fails too, is lost), the program
// says so, and its exit code stays the test's.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "cli/console.h"
#include "cli/flash.h"
#include "cli/self_test.h"
#include "report/board_records.h"
#include "report/junit_writer.h"

class HistoryRecorder {
 public:
  // uri empty: the default store.
  HistoryRecorder(bool enabled, std::string uri, bool simulated, Console& console)
      : writer_(enabled, std::move(uri)), simulated_(simulated), console_(console) {}

  // Records each run (or the flash); of a record that the store did not take, says whether it
  // waits in the spool or is lost.
  void record_runs(std::span<const TestReport> reports);
  void record_flash(const FlashReport& report, const FlashSettings& settings,
                    std::chrono::system_clock::time_point started);
  // What the store holds of a unit; nothing (said on standard error) when it cannot say.
  std::optional<UnitRuns> unit_runs(const std::string& dut_id);
  // Which run of the unit with this id the next one is: the runs the store holds of it, plus
  // one. None when the history is off, or when the store cannot tell (said in one line, and
  // nothing else is lost: the run goes on and is recorded as ever).
  std::optional<int> next_attempt(const std::string& dut_id);

 private:
  HistoryWriter writer_;
  bool simulated_;
  Console& console_;
};

// Says what became of a record that the store did not take; nothing for one it kept. `what`
// names the record ("the run on sim:/board0").
void TellFate(Console& console, const RecordOutcome& outcome, const std::string& what);

// The history record of a flash, finished now.
FlashRecord ToFlashRecord(const FlashReport& report, const FlashSettings& settings,
                          std::chrono::system_clock::time_point started, bool simulated);

// The history record of a run (program and the report's origin filled in; the host name where
// the origin names no station), without its steps: they stay in the report's journal
// (JournalSteps reads them).
SelfTestRun ToHistoryRun(const TestReport& report, bool simulated);

// A run's journal as the history reads steps: a chunk at a time.
class JournalSteps final : public StepSource {
 public:
  explicit JournalSteps(const StepJournal& journal) : journal_(journal) {}
  HistoryResult<bool> rewind() override;
  HistoryResult<bool> next(std::vector<TestStepRecord>& chunk) override;

 private:
  const StepJournal& journal_;
  std::int64_t next_ = 0;
};

// Writes a run's suites to stream, one for each repetition, the steps read back from its
// journal; `run` is the run without its steps (ToHistoryRun).
CliResult<> WriteRunJUnit(JUnitStream& stream, SelfTestRun run, const StepJournal& steps);
