// The command line's documents: JSON for the board, its status and test runs, JUnit XML for
// test runs.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "board_access.h"
#include "self_test.h"

// "2026-12-15T05:40:00.123Z"
std::string IsoUtc(std::chrono::system_clock::time_point time);
// "0x0C1FFFFF"
std::string HexWord(std::uint32_t value);

// The "board" object: path, firmware, app_version, boot_version, serial (null where unknown).
nlohmann::ordered_json BoardJson(const BoardStatus& status);
// The board object with the state word, mode and port images (info).
nlohmann::ordered_json StatusJson(const BoardStatus& status);
// One test run: board, dut_id, started, finished, settle_ms, coverage, repetitions, result,
// steps, diagnosis.
nlohmann::ordered_json TestReportJson(const TestReport& report);
