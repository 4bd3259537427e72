// What the window tells the operator beyond the main form's own texts: a status line and the
// verdict of the last run in the test panel's free space (the diagnosis summary under them), the
// result grid's marks, the board picture following a run, rings around the dots of the selected
// step, a dimmed picture while it does not show the board, and the outcome of a firmware upload. It
// only draws on the window: it sends nothing to the board and changes none of the form's texts.
#pragma once

#include <QMetaObject>
#include <QRect>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "board/board_context.h"
#include "board/diagnosis.h"
#include "board/poll.h"
#include "board/test_sequencer.h"
#include "device/hid_platform.h"
#include "history/history_record.h"
#include "ui/diagnosis_view.h"
#include "ui/dot_images.h"
#include "ui/grid_marks.h"
#include "ui/logic/run_watch.h"
#include "ui/logic/upload_outcome.h"
#include "ui/silence_watch.h"

class DotRings;
class QCheckBox;
class QLabel;
class QTimer;
class TMainForm;

class OperatorView {
 public:
  // The window with its design loaded, and its board; the dots as its indicator map will hold
  // them.
  OperatorView(TMainForm& form, BoardContext board_context, const InputDots& inputs,
               const OutputDots& outputs, const OutputBoxes& boxes, const TestSequencer& sequencer);
  ~OperatorView();
  OperatorView(const OperatorView&) = delete;
  OperatorView& operator=(const OperatorView&) = delete;

  // The identification has run; opened: the interface that it opened, when a record is connected;
  // loss: why a board that was connected before is not now.
  void identified(const HidInterface& opened, LinkLoss loss = LinkLoss::BoardGone);
  // A poll tick is over; read: what its exchange read, none when no board was connected.
  void polled(const std::optional<PollReadings>& read);
  // A test tick is over. exchanged: the board was connected, so the tick talked to it; was: the
  // step's state before the tick, which tells a tick that reads from one that only sends a
  // command; progressed: the state moved on, which it does as soon as anything was read or taken.
  void ticked(bool exchanged, TestState was, bool progressed);

  // The sequencer's panel.
  void run_started();
  void step_under_way(int step);
  // every_group_read: the step's check read each of its input groups; a step passed without
  // one of them leaves the run short of "ГОДЕН".
  void verdict(int row, bool passed, bool every_group_read);
  void run_ended();
  void input_read(std::uint32_t port, std::uint32_t image);
  void outputs_switched(std::uint32_t mask, bool on);
  // The operator switched output `output` (1..26) during the run; note: how that disturbed it.
  void hand_switched(int output, bool on, const std::string& note);
  void show_diagnosis(const std::map<int, bool>& verdicts, std::span<const Finding> findings);

  // The record of the run that ended, when it failed a board: the test panel then offers its
  // repair report; none hides the offer.
  void report_ready(std::optional<SelfTestRun> failed);
  QLabel* report_link() const { return report_; }

  // The firmware upload: the bar's companion line while it runs, and how it ended.
  void upload_started();
  void upload_finished(bool accepted, int reached);

  // How the last run (or the one under way) was interrupted; empty when it was not.
  QString run_note() const;
  // How the last firmware upload stands.
  const UploadOutcome& upload() const { return upload_; }

 private:
  void row_selected(int row);
  // Status line, verdict block, dimming of the picture and the upload line, as things stand.
  void refresh();
  QString status_text() const;
  // The run waits on a board that refuses a command or does not answer; empty when it does not.
  QString stall_text() const;
  void show_run_result();
  // GOOD, reject or unfinished, for a run that no hand disturbed.
  void show_board_verdict();
  void stack_free_space();

  TMainForm& form_;
  BoardContext board_context_;  // only read: which firmware of the board is connected
  const InputDots& inputs_;
  const OutputDots& outputs_;
  const OutputBoxes& boxes_;
  const TestSequencer& sequencer_;

  RunWatch run_;
  SilenceWatch silence_;
  RefusalWatch refusal_;
  UploadOutcome upload_;
  GridMarks grid_marks_;
  std::optional<BoardIdentity> board_;  // the board connected now, in either firmware
  std::uint32_t run_outputs_ = 0;       // the outputs as the run has switched them
  int step_shown_ = 0;                  // the step that the form shows under way
  std::set<int> unread_steps_;          // passed in their latest check with a group not read
  QString disturbance_;                 // the run's note on an output switched by hand
  QString stall_;                       // the stall that the last run ended in
  // The last run's diagnosis: its verdicts by step and its findings, for the suspects' rings.
  std::map<int, bool> verdicts_;
  std::vector<Finding> findings_;

  // In the test panel's free space, top to bottom.
  QLabel* verdict_;  // "ГОДЕН" / "БРАК", large
  QLabel* details_;  // the failed steps, or how much of the plan ran
  QLabel* mark_;     // the run was paused, or went on on another board
  QLabel* status_;   // board removed or silent, run paused
  QLabel* report_;   // the link to the repair report of the last failed run
  std::optional<SelfTestRun> report_run_;
  DiagnosisView diagnosis_;
  QRect free_space_;

  DotRings* rings_;
  QMetaObject::Connection row_connection_;
  QLabel* upload_line_;  // beside the progress bar
  // How long the board may take to come back with its version once the image is sent.
  QTimer* upload_limit_;
};
