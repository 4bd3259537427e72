#include "sequencer_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "design.h"
#include "firmware_kind.h"
#include "operator_view.h"
#include "run_history.h"
#include "tag.h"

namespace {

void SetTimer(QTimer& timer, bool on) {
  if (on) {
    timer.start();
  } else {
    timer.stop();
  }
}

}  // namespace

TMainForm::SequencerPanel::SequencerPanel(TMainForm& form, BoardContext board_context)
    : form_(form), board_context_(board_context) {}

void TMainForm::SequencerPanel::window_closing() {
  record_run(show_diagnosis(), StopKind::WindowClosed);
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
  form_.run_history->log().begin_check();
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
  form_.operator_view->verdict(row, passed);
  form_.run_history->log().verdict(row, passed);
  // The images behind the verdict, for the diagnosis at the end of the run.
  if (const std::optional<StepObservation> seen = recorder_.observation(row))
    judged_[row] = {*seen, passed};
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
    user_stopping_ = false;
    form_.operator_view->run_started();
    form_.run_history->started();
  } else {
    form_.operator_view->run_ended();
    const std::vector<Finding> findings = show_diagnosis();
    record_run(findings, user_stopping_ ? StopKind::User : StopKind::None);
  }
}

void TMainForm::SequencerPanel::enable_mode_and_speed(bool enabled) {
  form_.Button1->setEnabled(enabled);
  form_.TrackBar1->setEnabled(enabled);
}

void TMainForm::SequencerPanel::record_reading(int number, CheckPhase phase, std::uint32_t port,
                                               std::uint32_t image) {
  recorder_.record(number, phase, port, image);
  form_.run_history->log().reading(phase, port, image);
  form_.operator_view->input_read(port, image);
}

void TMainForm::SequencerPanel::outputs_switched(std::uint32_t mask, bool on) {
  form_.operator_view->outputs_switched(mask, on);
}

std::vector<Finding> TMainForm::SequencerPanel::show_diagnosis() {
  std::vector<StepObservation> observations;
  std::map<int, bool> verdicts;
  for (const auto& [row, judged] : judged_) {
    observations.push_back(judged.seen);
    verdicts[row] = judged.passed;
  }
  std::vector<Finding> findings = Diagnose(observations);
  form_.operator_view->show_diagnosis(verdicts, findings);
  return findings;
}

// A run that "СТОП" ended is aborted unless it was looped (then its passes are whole); one that
// the closing window cut short is aborted.
RunResult TMainForm::SequencerPanel::run_result(StopKind stop) const {
  const bool looped = form_.CheckBox1->isChecked();
  if (stop == StopKind::WindowClosed || (stop == StopKind::User && !looped))
    return RunResult::Aborted;
  return form_.run_history->log().any_failed() ? RunResult::Fail : RunResult::Pass;
}

std::string TMainForm::SequencerPanel::run_note(StopKind stop) const {
  std::string note = form_.RunNote().toStdString();
  const char* stopped = stop == StopKind::WindowClosed ? "окно закрыто во время прогона"
                        : stop == StopKind::User ? "остановлен оператором"
                                                 : "";
  if (*stopped != '\0')
    note = note.empty() ? stopped : note + "; " + stopped;
  return note;
}

void TMainForm::SequencerPanel::record_run(std::span<const Finding> findings, StopKind stop) {
  RunFacts facts;
  facts.board_path = form_.opened_board.path;
  facts.serial = form_.opened_board.serial;
  facts.firmware =
      FirmwareKindOfCode(board_context_.app.dev_code).value_or(FirmwareKind::MarkedApplication);
  if (board_context_.app.fw_version != 0)
    facts.app_version = board_context_.app.fw_version;
  facts.settle_ms = form_.Timer2->interval();
  facts.result = run_result(stop);
  facts.note = run_note(stop);
  const std::string error = form_.run_history->ended(std::move(facts), findings);
  form_.HistoryNote->setText(
      error.empty() ? QString{} : design::kHistoryNotKept.arg(QString::fromStdString(error)));
  form_.HistoryNote->setToolTip(form_.HistoryNote->text());
  if (!error.empty())
    std::fprintf(stderr, "tv7r45: the record of the run was not kept in the history: %s\n",
                 error.c_str());
}
