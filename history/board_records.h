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

#include "diagnosis.h"
#include "history_record.h"
#include "history_store.h"
#include "step_log.h"

// The plan's texts of step n as reports and the history show them: without tabs and outer
// blanks.
std::string PlanOutputText(int n);
std::string PlanInputText(int n);

// A finding as reports and the history show it: kind, inputs (group, bit, pin), outputs
// (output, pin), steps, text, suspects.
nlohmann::ordered_json FindingJson(const Finding& finding);

// What a program knows of a run besides its verdicts.
struct RunFacts {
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
  std::string note;
};

SelfTestRun MakeSelfTestRun(const RunFacts& facts, std::span<const StepRecord> steps,
                            std::span<const Finding> findings);

// The history as a program writes it: the store opened on first use (or off), every record
// written whole or not at all.
class HistoryWriter {
 public:
  // uri empty: the default store.
  HistoryWriter(bool enabled, std::string uri) : enabled_(enabled), uri_(std::move(uri)) {}

  bool enabled() const { return enabled_; }
  // Empty when the record was kept (or the history is off); otherwise why it was not.
  std::string record(const SelfTestRun& run);
  std::string record(const FlashRecord& flash);
  // The store, opened if need be; null with the reason in error when it cannot be.
  HistoryStore* store(std::string& error);

 private:
  // Opens the store if need be and runs one write on it.
  template <typename Write>
  std::string write(Write write);

  bool enabled_;
  std::string uri_;
  std::unique_ptr<HistoryStore> store_;
  std::string open_error_;
};
