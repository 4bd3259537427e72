// The self-test's view of the main window: the test panel, the result grid and the timers.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include "design.h"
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
  }
  void set_poll_timer(bool on) override { SetTimer(*form_.Timer1, on); }
  void set_test_timer(bool on) override { SetTimer(*form_.Timer2, on); }
  void set_run_flag(bool running) override {
    SetTag(form_.Button2, running ? 1 : 0);
    form_.Button2->setText(running ? design::kStopCaption : design::kStartCaption);
  }
  void enable_mode_and_speed(bool enabled) override {
    form_.Button1->setEnabled(enabled);
    form_.TrackBar1->setEnabled(enabled);
  }

 private:
  static void SetTimer(QTimer& timer, bool on) {
    if (on) {
      timer.start();
    } else {
      timer.stop();
    }
  }

  TMainForm& form_;
};
