// The self-test's view of the main window: the test panel, the result grid and the timers.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "design.h"
#include "diagnosis.h"
#include "operator_view.h"
#include "run_history.h"
#include "tag.h"
#include "test_sequencer.h"
#include "unit1.h"

class TMainForm::SequencerPanel final : public TestPanel {
 public:
  explicit SequencerPanel(TMainForm& form) : form_(form) {}

  // "СТОП" is about to end the run.
  void user_stopping() { user_stopping_ = true; }
  // The window closes during a run: its record is written now, as aborted.
  void window_closing() { record_run(show_diagnosis(), StopKind::WindowClosed); }

  bool whole_plan() const override { return form_.RadioButton1->isChecked(); }
  bool repeat() const override { return form_.CheckBox1->isChecked(); }
  int selected_row() const override { return form_.StringGridRow(); }
  void show_step(int number) override {
    form_.run_history->log().begin_check();
    form_.Label42->setText(QString::number(number));
    form_.operator_view->step_under_way(number);
  }
  void show_counters(int total, int errors) override {
    form_.Label38->setText(QString::number(total));
    form_.Label40->setText(QString::number(errors));
  }
  void show_verdict(int row, bool passed) override {
    form_.SetStringGridCell(design::kGridResultColumn, row,
                            passed ? design::kVerdictPassed : design::kVerdictFailed);
    form_.operator_view->verdict(row, passed);
    form_.run_history->log().verdict(row, passed);
    // The images behind the verdict, for the diagnosis at the end of the run.
    if (const std::optional<StepObservation> seen = recorder_.observation(row))
      judged_[row] = {*seen, passed};
  }
  void set_poll_timer(bool on) override { SetTimer(*form_.Timer1, on); }
  void set_test_timer(bool on) override { SetTimer(*form_.Timer2, on); }
  void set_run_flag(bool running) override {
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
  void enable_mode_and_speed(bool enabled) override {
    form_.Button1->setEnabled(enabled);
    form_.TrackBar1->setEnabled(enabled);
  }
  void record_reading(int number, CheckPhase phase, std::uint32_t port,
                      std::uint32_t image) override {
    recorder_.record(number, phase, port, image);
    form_.run_history->log().reading(phase, port, image);
    form_.operator_view->input_read(port, image);
  }
  void outputs_switched(std::uint32_t mask, bool on) override {
    form_.operator_view->outputs_switched(mask, on);
  }

 private:
  struct Judged {
    StepObservation seen;
    bool passed;
  };

  std::vector<Finding> show_diagnosis() {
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

  enum class StopKind { None, User, WindowClosed };

  // The run's record: a run that "СТОП" ended is aborted unless it was looped (then its passes
  // are whole); one that the closing window cut short is aborted.
  void record_run(std::span<const Finding> findings, StopKind stop) {
    WindowRunHistory& history = *form_.run_history;
    RunFacts facts;
    facts.board_path = form_.opened_board.path;
    facts.serial = form_.opened_board.serial;
    facts.firmware = FirmwareKindOfCode(app_dev.dev_code).value_or(FirmwareKind::MarkedApplication);
    if (app_dev.fw_version != 0)
      facts.app_version = app_dev.fw_version;
    facts.settle_ms = form_.Timer2->interval();
    const bool failed = history.log().any_failed();
    const bool looped = form_.CheckBox1->isChecked();
    if (stop == StopKind::WindowClosed || (stop == StopKind::User && !looped)) {
      facts.result = RunResult::Aborted;
    } else {
      facts.result = failed ? RunResult::Fail : RunResult::Pass;
    }
    std::string note = form_.RunNote().toStdString();
    const char* stopped = stop == StopKind::WindowClosed ? "окно закрыто во время прогона"
                          : stop == StopKind::User ? "остановлен оператором"
                                                   : "";
    if (*stopped != '\0')
      note = note.empty() ? stopped : note + "; " + stopped;
    facts.note = note;
    const std::string error = history.ended(std::move(facts), findings);
    form_.HistoryNote->setText(
        error.empty() ? QString{} : design::kHistoryNotKept.arg(QString::fromStdString(error)));
    form_.HistoryNote->setToolTip(form_.HistoryNote->text());
    if (!error.empty())
      std::fprintf(stderr, "tv7r45: the record of the run was not kept in the history: %s\n",
                   error.c_str());
  }

  static void SetTimer(QTimer& timer, bool on) {
    if (on) {
      timer.start();
    } else {
      timer.stop();
    }
  }

  TMainForm& form_;
  bool user_stopping_ = false;
  ObservationRecorder recorder_;
  std::map<int, Judged> judged_;  // by step, the latest verdict of the run under way
};
