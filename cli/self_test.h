// The loop-back self-test of one board for the command line: the window's sequencer, driven
// by a loop that gives the board `settle` after every switch of its outputs instead of a timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/diagnosis.h"
#include "board/step_journal.h"
#include "cli/board_access.h"
#include "cli/record_origin.h"
#include "history/history_record.h"

struct TestSettings {
  std::optional<int> step;  // one step (1..23) instead of the plan
  int repeat = 1;
  std::chrono::milliseconds settle{20};
  std::string dut_id;
};

// What runs of these settings cover: one step (once or over and over), the plan over and over,
// or the plan once.
RunCoverage CoverageOf(const TestSettings& settings);

struct TestReport {
  BoardStatus board;
  std::string dut_id;
  std::chrono::system_clock::time_point started, finished;
  int settle_ms = 0;
  RunCoverage coverage = RunCoverage::Plan;
  int repetitions = 0;  // started
  RunResult outcome = RunResult::Aborted;
  // Every verdict in the order taken, kept on disk so that a long run's memory stays flat.
  StepJournal steps;
  // What the images say of the faults: the latest pass of every step that ran.
  std::vector<Finding> diagnosis;
  std::optional<Failure> failure;  // why the run ended early, if it did
  bool interrupted = false;        // by Ctrl-C or SIGTERM
  // Read back after the board was put back to working mode with all outputs off; none when
  // the board did not answer (or was never opened).
  std::optional<std::uint32_t> final_state, final_outputs;
  RecordOrigin origin;
};

// Called for every verdict as it is recorded (and journalled in the report's steps).
using StepListener = std::function<void(const StepRecord&)>;

// Opens the board, puts it in test mode with all outputs off, runs the plan (or one step)
// `repeat` times, and leaves the board with all outputs off in working mode, also when the run
// is interrupted or the board stops answering.
TestReport RunSelfTest(const PresentBoard& board, const TestSettings& settings,
                       const StepListener& on_step);

// How long the loop retries a board whose exchanges all fail before it calls the board lost.
inline constexpr std::chrono::milliseconds kBoardSilenceLimit{2000};
