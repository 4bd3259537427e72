// The self-test's view of the main window: the test panel, the result grid and the timers.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "design.h"
#include "diagnosis.h"
#include "diagnosis_view.h"
#include "tag.h"
#include "test_sequencer.h"
#include "unit1.h"

class TMainForm::SequencerPanel final : public TestPanel {
 public:
  explicit SequencerPanel(TMainForm& form) : form_(form) {}

  bool whole_plan() const override { return form_.RadioButton1->isChecked(); }
  bool repeat() const override { return form_.CheckBox1->isChecked(); }
  int selected_row() const override { return form_.StringGridRow(); }
  void show_step(int number) override { form_.Label42->setText(QString::number(number)); }
  void show_counters(int total, int errors) override {
    form_.Label38->setText(QString::number(total));
    form_.Label40->setText(QString::number(errors));
  }
  void show_verdict(int row, bool passed) override {
    form_.SetStringGridCell(design::kGridResultColumn, row,
                            passed ? design::kVerdictPassed : design::kVerdictFailed);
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
    } else {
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
    if (!view_) {
      // Made at the first run's end: the panel exists before the window's controls do.
      view_ = std::make_unique<DiagnosisView>(
          *form_.Panel2, *form_.Panel2->findChild<QLabel*>(QStringLiteral("Label45")),
          *form_.StringGrid1);
    }
    view_->show(verdicts, Diagnose(observations));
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
  std::unique_ptr<DiagnosisView> view_;
};
