// The command line's documents: JSON for the board, its status and test runs, JUnit XML for
// test runs.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "base/text_sink.h"
#include "cli/board_access.h"
#include "cli/cli_result.h"
#include "cli/flash.h"
#include "cli/record_origin.h"
#include "cli/self_test.h"
#include "history/history_record.h"

// The "board" object: path, firmware, app_version, boot_version, serial (null where unknown).
nlohmann::ordered_json BoardJson(const BoardStatus& status);
// The board object with the state word, mode and port images (info).
nlohmann::ordered_json StatusJson(const BoardStatus& status);
// One step of a run: repetition, n, output, input, result, rest, active.
nlohmann::ordered_json StepJson(const StepRecord& step);
// Where, by whom and which attempt: station, operator, slot, attempt (null where unknown).
void AddOrigin(nlohmann::ordered_json& object, const RecordOrigin& origin);
// One test run: board, dut_id, station, operator, slot, attempt, started, finished, settle_ms,
// coverage, repetitions, result, steps (empty here: they stay in the report's journal),
// diagnosis, and error when it ended early.
nlohmann::ordered_json TestReportJson(const TestReport& report);
// The document of test runs, an array of TestReportJson with every run's steps in place, written
// to `write` as the steps are read back from their journals (and a newline after it). A failure
// when a journal cannot be read or `write` refuses a piece.
CliResult<> WriteTestReportsJson(std::span<const TestReport> reports, const TextSink& write);

// How a flash ended, as its record and report say: verified, aborted by a stop, else failed.
FlashResult FlashResultOf(const FlashReport& report);
// The document of a flash: path, serial, dut_id, station, operator, slot, attempt,
// expected_version, version_before, found_version, image_sha256, result, duration_ms, and
// error when it was not verified (null where unknown).
nlohmann::ordered_json FlashReportJson(const FlashReport& report, const FlashSettings& settings);
