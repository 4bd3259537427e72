// The self-test's view of the main window: the test panel, the result grid and the timers. It
// gathers what the run reads for the diagnosis at its end, and keeps the run in the history.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "board_context.h"
#include "diagnosis.h"
#include "history_record.h"
#include "test_sequencer.h"
#include "unit1.h"

class TMainForm::SequencerPanel final : public TestPanel {
 public:
  // board_context: the window's board, whose records give a run's record its firmware.
  SequencerPanel(TMainForm& form, BoardContext board_context);

  // "СТОП" is about to end the run.
  void user_stopping() { user_stopping_ = true; }
  // The window closes during a run: its record is written now, as aborted.
  void window_closing();

  bool whole_plan() const override;
  bool repeat() const override;
  int selected_row() const override;
  void show_step(int number) override;
  void show_counters(int total, int errors) override;
  void show_verdict(int row, bool passed) override;
  void set_poll_timer(bool on) override;
  void set_test_timer(bool on) override;
  void set_run_flag(bool running) override;
  void enable_mode_and_speed(bool enabled) override;
  void record_reading(int number, CheckPhase phase, std::uint32_t port,
                      std::uint32_t image) override;
  void outputs_switched(std::uint32_t mask, bool on) override;

 private:
  enum class StopKind { None, User, WindowClosed };

  struct Judged {
    StepObservation seen;
    bool passed;
  };

  // Diagnoses the run's verdicts, shows the findings and returns them.
  std::vector<Finding> show_diagnosis();
  // Keeps the run in the history; the top bar says so when the record could not be kept.
  void record_run(std::span<const Finding> findings, StopKind stop);
  // Aborted when "СТОП" ended a run that was not looped, or the window closed; else as judged.
  RunResult run_result(StopKind stop) const;
  // The window's note on the run, and how it was stopped.
  std::string run_note(StopKind stop) const;

  TMainForm& form_;
  BoardContext board_context_;
  bool user_stopping_ = false;
  ObservationRecorder recorder_;
  std::map<int, Judged> judged_;  // by step, the latest verdict of the run under way
};
