// The result grid at a glance: "ОШИБКА" in red and "ПРОЙДЕН" in green; verdicts left from an
// earlier run greyed until this run gives its own; the step under way tinted and kept in view;
// the first failed row brought into view at the end of a run. Only colours, fonts and the
// scroll position change: the texts and the selected row stay as they are.
#pragma once

#include <array>

#include "data/define.h"

class QTableWidget;

class GridMarks {
 public:
  // grid: the result grid, step n in its item row n - 1, its cells already filled.
  explicit GridMarks(QTableWidget& grid);

  // Every verdict in the grid now stems from an earlier run.
  void run_started();
  // Row `row` got its verdict of this run (its cell already written).
  void verdict(int row, bool passed);
  // The step under way; 0 for none.
  void step_under_way(int row);
  // The run is over: no step under way, its first failed row in view.
  void run_ended();

  bool stale(int row) const { return marks_[static_cast<std::size_t>(row)] == Mark::Stale; }
  int step_under_way() const { return under_way_; }
  // The first row that failed in the latest run; 0 when none did.
  int first_failed() const;

 private:
  enum class Mark { None, Stale, Passed, Failed };

  void paint_verdict(int row);
  void paint_under_way(int row, bool on);
  void bring_into_view(int row);

  QTableWidget& grid_;
  std::array<Mark, kTestStepCount + 1> marks_{};  // by row; row 0 unused
  int under_way_ = 0;
};
