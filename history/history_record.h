// What the history keeps: one self-test run of a board, and one firmware flash. The programs fill
// these; the store writes and reads them whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_time.h"
#include "base/word_table.h"
#include "device/firmware_kind.h"

// How a self-test run ended, or why a unit was judged without one: a station records every unit
// it judges (wrong firmware, a flash that failed) and every run a board's removal or silence cut
// short, each with its own word.
enum class RunResult { Pass, Fail, Aborted, WrongFirmware, NotFlashed, Removed, Lost };
inline constexpr WordTable<RunResult, 7> kRunResultWords{{
    {RunResult::Pass, "pass"},
    {RunResult::Fail, "fail"},
    {RunResult::Aborted, "aborted"},
    {RunResult::WrongFirmware, "wrong_firmware"},
    {RunResult::NotFlashed, "not_flashed"},
    {RunResult::Removed, "removed"},
    {RunResult::Lost, "lost"},
}};
static_assert(ReadsBack(kRunResultWords));

// Whether the self-test ran to its verdict.
constexpr bool RanToVerdict(RunResult result) {
  return result == RunResult::Pass || result == RunResult::Fail;
}
// Whether a record of this result judges its unit: a self-test's verdict, or a unit refused
// before its test (its firmware is another, or it could not be flashed). Only a pass passes it.
constexpr bool JudgesUnit(RunResult result) {
  return RanToVerdict(result) || result == RunResult::WrongFirmware ||
         result == RunResult::NotFlashed;
}
// One step's verdict.
enum class StepVerdict { Pass, Fail };
inline constexpr WordTable<StepVerdict, 2> kStepVerdictWords{{
    {StepVerdict::Pass, "pass"},
    {StepVerdict::Fail, "fail"},
}};
static_assert(ReadsBack(kStepVerdictWords));
// How a flash ended.
enum class FlashResult { Verified, Failed, Aborted };
inline constexpr WordTable<FlashResult, 3> kFlashResultWords{{
    {FlashResult::Verified, "verified"},
    {FlashResult::Failed, "failed"},
    {FlashResult::Aborted, "aborted"},
}};
static_assert(ReadsBack(kFlashResultWords));
// What a run covered: the whole plan once, one step (once or looped), or the whole plan over
// and over. Only a run of the whole plan can pass a unit.
enum class RunCoverage { Plan, Step, Loop };
inline constexpr WordTable<RunCoverage, 3> kRunCoverageWords{{
    {RunCoverage::Plan, "plan"},
    {RunCoverage::Step, "step"},
    {RunCoverage::Loop, "loop"},
}};
static_assert(ReadsBack(kRunCoverageWords));
// The program that made a record.
enum class RecordingProgram { Window, Cli };
inline constexpr WordTable<RecordingProgram, 2> kRecordingProgramWords{{
    {RecordingProgram::Window, "window"},
    {RecordingProgram::Cli, "cli"},
}};
static_assert(ReadsBack(kRecordingProgramWords));

// The words above and a firmware's report word, as stored and printed.
std::string_view ToText(FirmwareKind kind);
std::string_view ToText(RunResult result);
std::string_view ToText(StepVerdict result);
std::string_view ToText(FlashResult result);
std::string_view ToText(RunCoverage coverage);
std::string_view ToText(RecordingProgram program);
// The value a word above names; nullopt for any other text.
std::optional<RunResult> RunResultFromText(std::string_view text);
std::optional<StepVerdict> StepVerdictFromText(std::string_view text);
std::optional<FlashResult> FlashResultFromText(std::string_view text);
std::optional<RunCoverage> RunCoverageFromText(std::string_view text);
std::optional<RecordingProgram> RecordingProgramFromText(std::string_view text);

// A stored word this program does not know (a row written by another program, or behind its
// back), kept as it stood so that every reader shows it as it is. The value beside it is then the
// one that judges least (a run aborted, a step failed, a flash failed) and is never shown.
using UnknownWord = std::optional<std::string>;

// Whether a run of this coverage ran the whole plan (and so can pass a unit).
constexpr bool CoversWholePlan(RunCoverage coverage) {
  return coverage != RunCoverage::Step;
}

// A new record's unique id, made where the record is taken (a random UUID, version 4, in
// lower-case text): it lets a record that was forwarded twice be kept once.
std::string MakeRecordUid();

// One step of the plan as it was run.
struct TestStepRecord {
  int repetition = 1;  // the pass over the plan, from 1
  int n = 0;           // the step's number in the plan
  std::string output;  // the outputs the step drives, as shown to the operator
  std::string input;   // the inputs it expects
  StepVerdict result = StepVerdict::Pass;
  // Input port images read with the outputs off (rest) and on (active), groups 1 and 2; empty
  // when that read was not done.
  std::optional<std::uint32_t> rest_image1;
  std::optional<std::uint32_t> rest_image2;
  std::optional<std::uint32_t> active_image1;
  std::optional<std::uint32_t> active_image2;
  UnknownWord unknown_result;  // as a run's (SelfTestRun)

  bool operator==(const TestStepRecord&) const = default;
};

// A conclusion drawn from a run's steps. details is JSON text (the inputs, outputs and steps it
// rests on) that the store keeps as it is given, unless it nests deeper than kDetailsMaxDepth
// (details_depth.h).
struct FindingRecord {
  std::string kind;
  std::string text;
  std::string details_json = "{}";

  bool operator==(const FindingRecord&) const = default;
};

struct SelfTestRun {
  std::int64_t id = 0;  // given by the store; ignored when a run is recorded
  std::string uid;      // MakeRecordUid(); one is made when a record without one is written
  std::string station;  // the station's name: its host name unless one was given
  std::string program_version;
  std::string board_path;                                   // the board's HID path
  FirmwareKind firmware = FirmwareKind::MarkedApplication;  // the one it answered in
  std::string app_version;
  std::optional<std::string> boot_version;
  std::optional<std::string> usb_serial;
  std::optional<std::string> dut_id;  // the unit's own id, when the operator gave one
  bool simulated = false;             // run against the board emulator
  HistoryTime started;
  HistoryTime finished;
  std::int64_t settle_ms = 0;
  RunResult result = RunResult::Pass;
  RunCoverage coverage = RunCoverage::Plan;
  int repetitions = 1;                      // passes over the plan (or the step) begun
  std::optional<RecordingProgram> program;  // unknown for records of older programs
  std::optional<std::string> note;          // e.g. paused and resumed
  // Who made it, in which fixture (station mode), and which run of its unit it was (1 for the
  // first: the runs of its id the store held before, plus one); unknown where nobody said, and
  // for records of older programs.
  std::optional<std::string> operator_name;
  std::optional<std::string> slot;
  std::optional<int> attempt;
  std::vector<TestStepRecord> steps;
  std::int64_t steps_left_out = 0;  // the stored steps a query left out (HistoryQuery::most_steps)
  std::vector<FindingRecord> findings;
  // Stored words that a reader did not know (UnknownWord); a record read back and recorded
  // again (forwarded from a spool) keeps them as they stood.
  UnknownWord unknown_firmware;
  UnknownWord unknown_result;
  UnknownWord unknown_coverage;
  UnknownWord unknown_program;

  bool operator==(const SelfTestRun&) const = default;
};

struct FlashRecord {
  std::int64_t id = 0;  // given by the store; ignored when a flash is recorded
  std::string uid;      // as a run's
  std::string station;
  std::string program_version;
  std::string board_path;
  std::optional<std::string> serial;  // USB serial number
  std::optional<std::string> dut_id;  // the unit's own id, when the operator gave one
  bool simulated = false;
  HistoryTime started;
  HistoryTime finished;
  std::int64_t image_size = 0;
  std::string image_sha256;  // lower-case hex
  std::string expected_version;
  std::optional<std::string>
      version_before;  // the application it ran before; none in its bootloader
  std::optional<std::string> found_version;  // what the board reported after the flash
  std::optional<RecordingProgram> program;   // unknown for records of older programs
  FlashResult result = FlashResult::Verified;
  std::int64_t duration_ms = 0;
  std::string message;
  // As a run's.
  std::optional<std::string> operator_name;
  std::optional<std::string> slot;
  std::optional<int> attempt;
  // As a run's.
  UnknownWord unknown_result;
  UnknownWord unknown_program;

  bool operator==(const FlashRecord&) const = default;
};

// A record's words as the store holds them: the known word, or the unknown one as it stood.
std::string_view ResultText(const SelfTestRun& run);
std::string_view ResultText(const TestStepRecord& step);
std::string_view ResultText(const FlashRecord& flash);
std::string_view FirmwareText(const SelfTestRun& run);
std::string_view CoverageText(const SelfTestRun& run);
// None where the record does not say which program made it.
std::optional<std::string_view> ProgramText(const SelfTestRun& run);
std::optional<std::string_view> ProgramText(const FlashRecord& flash);
// Whether a step's stored verdict is a failure this program knows.
bool KnownFailure(const TestStepRecord& step);
