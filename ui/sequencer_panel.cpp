#include "ui/sequencer_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <optional>
#include <string>

#include "device/firmware_kind.h"
#include "ui/design.h"
#include "ui/logic/run_history.h"
#include "ui/operator_view.h"
#include "ui/tag.h"

namespace {

void SetTimer(QTimer& timer, bool on) {
  if (on) {
    timer.start();
  } else {
    timer.stop();
  }
}

// Each input group that the step checks was read both at rest and with its outputs on. A group
// whose read failed is left out of the step's verdict, so a pass says nothing about it.
bool EveryGroupRead(const StepObservation& seen) {
  const TTest& step = TEST_PLAN[static_cast<std::size_t>(seen.step - 1)];
  const auto read = [](std::uint32_t mask, const std::optional<std::uint32_t>& rest,
                       const std::optional<std::uint32_t>& active) {
    return mask == 0 || (rest && active);
  };
  return read(step.input1_mask, seen.rest1, seen.active1) &&
         read(step.input2_mask, seen.rest2, seen.active2);
}

}  // namespace

TMainForm::SequencerPanel::SequencerPanel(TMainForm& form, BoardContext board_context)
    : form_(form), board_context_(board_context) {}

void TMainForm::SequencerPanel::window_closing() {
  record_run(RunStop::WindowClosed);
}

void TMainForm::SequencerPanel::board_connected(const HidInterface& opened) {
  // The poll is off while the run lasts: the version of a board that connects now is not known.
  form_.run_history.parts().connected(run_board(opened, false));
}

void TMainForm::SequencerPanel::output_switched_by_hand(int output, bool on) {
  form_.run_history.parts().hand_switched(output, step_shown_);
  form_.operator_view->hand_switched(output, on, form_.run_history.parts().disturbance().note());
}

RunBoard TMainForm::SequencerPanel::run_board(const HidInterface& opened, bool version_read) const {
  RunBoard board;
  board.identity = {opened.path, opened.serial};
  board.firmware =
      FirmwareKindOfCode(board_context_.app.dev_code).value_or(FirmwareKind::MarkedApplication);
  if (version_read && board_context_.app.fw_version != 0)
    board.app_version = board_context_.app.fw_version;
  return board;
}

RunCoverage TMainForm::SequencerPanel::coverage() const {
  if (!whole_plan())
    return RunCoverage::Step;
  return repeat() ? RunCoverage::Loop : RunCoverage::Plan;
}

bool TMainForm::SequencerPanel::whole_plan() const {
  return form_.RadioButton1->isChecked();
}

bool TMainForm::SequencerPanel::repeat() const {
  return form_.CheckBox1->isChecked();
}

int TMainForm::SequencerPanel::selected_row() const {
  return form_.StringGridRow();
}

void TMainForm::SequencerPanel::show_step(int number) {
  step_shown_ = number;
  form_.run_history.parts().step_begins(number);
  form_.Label42->setText(QString::number(number));
  form_.operator_view->step_under_way(number);
}

void TMainForm::SequencerPanel::show_counters(int total, int errors) {
  form_.Label38->setText(QString::number(total));
  form_.Label40->setText(QString::number(errors));
}

void TMainForm::SequencerPanel::show_verdict(int row, bool passed) {
  form_.SetStringGridCell(design::kGridResultColumn, row,
                          passed ? design::kVerdictPassed : design::kVerdictFailed);
  const std::optional<StepObservation> seen = recorder_.observation(row);
  form_.operator_view->verdict(row, passed, seen && EveryGroupRead(*seen));
  form_.run_history.parts().verdict(row, passed);
  // The images behind the verdict, for the diagnosis at the end of the run; none once a hand
  // has switched an output, as the images then show its doing too.
  if (!form_.run_history.parts().disturbance().verdict_counts()) {
    after_hand_[row] = passed;
  } else if (seen) {
    judged_[row] = {*seen, passed};
  }
}

void TMainForm::SequencerPanel::set_poll_timer(bool on) {
  SetTimer(*form_.Timer1, on);
}

void TMainForm::SequencerPanel::set_test_timer(bool on) {
  SetTimer(*form_.Timer2, on);
}

void TMainForm::SequencerPanel::set_run_flag(bool running) {
  SetTag(form_.Button2, running ? 1 : 0);
  form_.Button2->setText(running ? design::kStopCaption : design::kStartCaption);
  // A run's diagnosis covers the verdicts that it gave.
  if (running) {
    recorder_.clear();
    judged_.clear();
    step_shown_ = form_.test_sequencer.cur_test + 1;
    after_hand_.clear();
    user_stopping_ = false;
    form_.operator_view->run_started();
    std::optional<RunBoard> board;
    if (board_context_.app.connected)
      board = run_board(form_.opened_board, true);
    form_.run_history.started(board, coverage());
  } else {
    form_.operator_view->run_ended();
    show_diagnosis();
    record_run(user_stopping_ ? RunStop::User : RunStop::None);
  }
}

void TMainForm::SequencerPanel::enable_mode_and_speed(bool enabled) {
  form_.Button1->setEnabled(enabled);
  form_.TrackBar1->setEnabled(enabled);
}

void TMainForm::SequencerPanel::record_reading(int number, CheckPhase phase, std::uint32_t port,
                                               std::uint32_t image) {
  recorder_.record(number, phase, port, image);
  form_.run_history.parts().reading(number, phase, port, image);
  form_.operator_view->input_read(port, image);
}

void TMainForm::SequencerPanel::outputs_switched(std::uint32_t mask, bool on) {
  form_.operator_view->outputs_switched(mask, on);
}

void TMainForm::SequencerPanel::show_diagnosis() {
  std::vector<StepObservation> observations;
  std::map<int, bool> verdicts;
  for (const auto& [row, judged] : judged_) {
    observations.push_back(judged.seen);
    verdicts[row] = judged.passed;
  }
  // A row judged after the hand keeps its verdict but gets no finding.
  for (const auto& [row, passed] : after_hand_)
    verdicts[row] = passed;
  std::vector<Finding> findings = Diagnose(observations);
  form_.operator_view->show_diagnosis(verdicts, findings);
}

std::string TMainForm::SequencerPanel::run_note(RunStop stop) const {
  // The hand's disturbance leads the note; the history puts it there.
  std::string note = form_.RunNote().toStdString();
  const char* stopped = stop == RunStop::WindowClosed ? "окно закрыто во время прогона"
                        : stop == RunStop::User ? "остановлен оператором"
                                                : "";
  if (*stopped != '\0')
    note = note.empty() ? stopped : note + "; " + stopped;
  return note;
}

void TMainForm::SequencerPanel::record_run(RunStop stop) {
  RunEnd end;
  end.stop = stop;
  end.looped = repeat();
  end.note = run_note(stop);
  end.settle_ms = form_.Timer2->interval();
  std::optional<SelfTestRun> failed;
  for (SelfTestRun& run : form_.run_history.ended(end)) {
    // The repair report goes with a board that failed; the first such of the run.
    if (run.result == RunResult::Fail && !failed) {
      failed = run;
      form_.window_history->stamp(*failed);
    }
    form_.window_history->record(std::move(run));
  }
  form_.operator_view->report_ready(std::move(failed));
}
