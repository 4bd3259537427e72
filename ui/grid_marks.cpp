/*
 * Keeps one mark per row in marks_ and derives the look of the result cell from it, while the tint
 * of the running step is tracked apart in under_way_. run_started() turns old marks stale,
 * verdict() replaces them row by row, and run_ended() looks for the first Failed mark.
 * run_started() has to come first, or failures of the run before would count again.
 */
#include "ui/grid_marks.h"

#include <QFont>
#include <QTableWidget>

#include "ui/design.h"

namespace {

constexpr int kRows = static_cast<int>(kTestStepCount);

}  // namespace

GridMarks::GridMarks(QTableWidget& grid) : grid_(grid) {}

void GridMarks::run_started() {
  for (int row = 1; row <= kRows; ++row) {
    if (marks_[static_cast<std::size_t>(row)] != Mark::None) {
      marks_[static_cast<std::size_t>(row)] = Mark::Stale;
      paint_verdict(row);
    }
  }
}

void GridMarks::verdict(int row, bool passed) {
  if (row < 1 || row > kRows)
    return;
  marks_[static_cast<std::size_t>(row)] = passed ? Mark::Passed : Mark::Failed;
  paint_verdict(row);
}

void GridMarks::step_under_way(int row) {
  if (row == under_way_)
    return;
  if (under_way_ != 0)
    paint_under_way(under_way_, false);
  // A row outside 1 to kRows counts as none: under_way_ becomes 0 and nothing is tinted.
  under_way_ = row >= 1 && row <= kRows ? row : 0;
  if (under_way_ != 0) {
    paint_under_way(under_way_, true);
    bring_into_view(under_way_);
  }
}

void GridMarks::run_ended() {
  step_under_way(0);
  if (const int row = first_failed())
    bring_into_view(row);
}

int GridMarks::first_failed() const {
  for (int row = 1; row <= kRows; ++row) {
    // A stale failure does not match, so a row that failed only in an earlier run is passed over.
    if (marks_[static_cast<std::size_t>(row)] == Mark::Failed)
      return row;
  }
  return 0;
}

void GridMarks::paint_verdict(int row) {
  QTableWidgetItem* cell = grid_.item(row - 1, design::kGridResultColumn);
  if (cell == nullptr)
    return;
  // Starts from the grid's own font each time, so a row that goes from Failed to Stale or Passed
  // loses the bold set below.
  QFont font = grid_.font();
  switch (marks_[static_cast<std::size_t>(row)]) {
    case Mark::None:
      // An invalid QVariant takes the colour off the item, which gives the cell back its default
      // one.
      cell->setData(Qt::ForegroundRole, QVariant());
      break;
    case Mark::Stale:
      cell->setForeground(design::kVerdictStaleColor);
      break;
    case Mark::Passed:
      cell->setForeground(design::kVerdictPassedColor);
      break;
    case Mark::Failed:
      cell->setForeground(design::kVerdictFailedColor);
      font.setBold(true);
      break;
  }
  cell->setFont(font);
}

void GridMarks::paint_under_way(int row, bool on) {
  for (int col = 0; col < design::kGridColumnCount; ++col) {
    QTableWidgetItem* cell = grid_.item(row - 1, col);
    if (cell == nullptr)
      continue;
    if (col == design::kGridStepColumn) {
      // The fixed column keeps the face colour of the header when not marked.
      cell->setBackground(on ? QBrush(design::kStepUnderWayColor) : grid_.palette().button());
      QFont font = grid_.font();
      font.setBold(on);
      cell->setFont(font);
    } else if (on) {
      cell->setBackground(design::kStepUnderWayRowColor);
    } else {
      cell->setData(Qt::BackgroundRole, QVariant());
    }
  }
}

void GridMarks::bring_into_view(int row) {
  // Scrolling moves neither the current cell nor the selection.
  if (QTableWidgetItem* cell = grid_.item(row - 1, design::kGridStepColumn))
    grid_.scrollToItem(cell, QAbstractItemView::EnsureVisible);
}
