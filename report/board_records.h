// From what the board logic gives a program to what the history keeps: a self-test run with its
// steps and findings, written by the command line and the window alike. Kept apart from the
// store, which knows nothing of boards.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "board/diagnosis.h"
#include "board/step_log.h"
#include "history/history_record.h"
#include "history/history_store.h"
#include "history/history_writer.h"

// The plan's texts of step n as reports and the history show them: without tabs and outer
// blanks.
std::string PlanOutputText(int n);
std::string PlanInputText(int n);

// A finding as reports and the history show it: kind, inputs (group, bit, pin), outputs
// (output, pin), steps, text, suspects.
nlohmann::ordered_json FindingJson(const Finding& finding);

// What a program knows of a run besides its verdicts.
struct RunFacts {
  std::string uid;  // empty: a new one is made
  std::string station;
  std::string program_version;
  std::string board_path;
  std::string serial;
  FirmwareKind firmware = FirmwareKind::MarkedApplication;  // the one the board answered in
  std::optional<std::uint32_t> app_version;
  std::optional<std::uint32_t> boot_version;
  std::string dut_id;
  bool simulated = false;
  HistoryTime started;
  HistoryTime finished;
  std::int64_t settle_ms = 0;
  RunResult result = RunResult::Aborted;
  RunCoverage coverage = RunCoverage::Plan;
  int repetitions = 1;
  std::optional<RecordingProgram> program;
  std::string note;
  std::optional<std::string> operator_name;
  std::optional<std::string> slot;
  std::optional<int> attempt;
};

// One verdict as the history keeps it, the plan's texts of its step filled in.
TestStepRecord ToTestStep(const StepRecord& step);

SelfTestRun MakeSelfTestRun(const RunFacts& facts, std::span<const StepRecord> steps,
                            std::span<const Finding> findings);
