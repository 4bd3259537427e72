// The self-test's view of the main window: the test panel, the result grid and the timers.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <map>
#include <vector>

#include "design.h"
#include "diagnosis.h"
#include "operator_view.h"
#include "tag.h"
#include "test_sequencer.h"
#include "unit1.h"

class TMainForm::SequencerPanel final : public TestPanel {
 public:
  explicit SequencerPanel(TMainForm& form) : form_(form) {}

  bool whole_plan() const override { return form_.RadioButton1->isChecked(); }
  bool repeat() const override { return form_.CheckBox1->isChecked(); }
  int selected_row() const override { return form_.StringGridRow(); }
  void show_step(int number) override {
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
      form_.operator_view->run_started();
    } else {
      form_.operator_view->run_ended();
      show_diagnosis();
    }
  }
  void enable_mode_and_speed(bool enabled) override {
    form_.Button1->setEnabled(enabled);
    form_.TrackBar1->setEnabled(enabled);
  }
  void record_reading(int number, CheckPhase phase, std::uint32_t port,
                      std::uint32_t image) override {
    recorder_.record(number, phase, port, image);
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

  void show_diagnosis() {
    std::vector<StepObservation> observations;
    std::map<int, bool> verdicts;
    for (const auto& [row, judged] : judged_) {
      observations.push_back(judged.seen);
      verdicts[row] = judged.passed;
    }
    form_.operator_view->show_diagnosis(verdicts, Diagnose(observations));
  }

  static void SetTimer(QTimer& timer, bool on) {
    if (on) {
      timer.start();
    } else {
      timer.stop();
    }
  }

  TMainForm& form_;
  ObservationRecorder recorder_;
  std::map<int, Judged> judged_;  // by step, the latest verdict of the run under way
};
