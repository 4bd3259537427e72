// The main window driven as its timers and the operator would, for the window's test suites:
// the mode switched, the test's ticks given by hand, and what the operator view shows read back.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

class WindowDriver {
 protected:
  static void deliver_events() { QCoreApplication::processEvents(); }
  void to_test_mode() {
    form->Timer1Timer();
    form->Button1Click();
    form->Timer1Timer();
    ASSERT_EQ(Tag(form->Button1), 1);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i)
      form->Timer2Timer();
  }
  void run_to_end() {
    for (int tick = 0; form->Timer2->isActive() && tick < kMostTicks; ++tick)
      form->Timer2Timer();
    ASSERT_FALSE(form->Timer2->isActive());
  }
  QLabel* label(const char* name) const { return form->findChild<QLabel*>(name); }
  QString text(const char* name) const { return label(name)->text(); }
  bool picture_dimmed() const {
    const auto dots = form->findChildren<TShape*>();
    return std::all_of(dots.begin(), dots.end(), [](const TShape* d) { return d->dimmed(); });
  }
  bool picture_live() const {
    const auto dots = form->findChildren<TShape*>();
    return std::none_of(dots.begin(), dots.end(), [](const TShape* d) { return d->dimmed(); });
  }

  std::unique_ptr<TMainForm> form;

 private:
  // Far more than a whole run takes: a run that never ends fails instead of hanging.
  static constexpr int kMostTicks = 500;
};
