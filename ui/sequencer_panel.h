// The self-test's view of the main window: the test panel, the result grid and the timers. It
// gathers what the run reads for the diagnosis at its end, and keeps the run in the history, a
// record for each board that took part.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "board/board_context.h"
#include "board/diagnosis.h"
#include "board/test_sequencer.h"
#include "device/tv7r45_device.h"
#include "history/history_record.h"
#include "ui/logic/run_history.h"
#include "ui/logic/run_parts.h"
#include "ui/unit1.h"

class TMainForm::SequencerPanel final : public TestPanel {
 public:
  // board_context: the window's board, whose records give a run's record its firmware.
  SequencerPanel(TMainForm& form, BoardContext board_context);

  // "СТОП" is about to end the run.
  void user_stopping() { user_stopping_ = true; }
  // The window closes during a run: its record is written now, as aborted.
  void window_closing();
  // The operator switched an output during the run.
  void output_switched_by_hand(int output, bool on);
  // The identification connected a board in its application firmware during the run.
  void board_connected(const HidInterface& opened);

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
  struct Judged {
    StepObservation seen;
    bool passed;
  };

  // Diagnoses the run's verdicts and shows the findings.
  void show_diagnosis();
  // Keeps the run in the history.
  void record_run(RunStop stop);
  // The window's note on the run, and how it was stopped.
  std::string run_note(RunStop stop) const;
  // The board as the run meets it; with the version that the poll read, at the run's start.
  RunBoard run_board(const HidInterface& opened, bool version_read) const;
  // What the run covers, as the test panel is set.
  RunCoverage coverage() const;

  TMainForm& form_;
  BoardContext board_context_;
  bool user_stopping_ = false;
  int step_shown_ = 0;  // the step that the form shows under way
  ObservationRecorder recorder_;
  std::map<int, Judged> judged_;  // by step, the latest verdict of the run under way
  // Verdicts given after an output was switched by hand: shown, never diagnosed.
  std::map<int, bool> after_hand_;
};
