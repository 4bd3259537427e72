#include "ui/result_grid.h"

#include <QMouseEvent>

#include "ui/design.h"

namespace {

bool InFixedColumn(const QModelIndex& index) {
  return index.column() < design::kGridFixedColumnCount;
}

}  // namespace

void ResultGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // The base class would make a fixed cell current without selecting its row.
  if (!index.isValid() || InFixedColumn(index)) {
    event->accept();
    return;
  }
  QTableWidget::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags ResultGrid::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command = QTableWidget::selectionCommand(index, event);
  // Ctrl on the selected row would leave no row selected.
  if (command.testFlag(QItemSelectionModel::Deselect))
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  return command;
}

QModelIndex ResultGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex target = QTableWidget::moveCursor(action, modifiers);
  if (!target.isValid() || !InFixedColumn(target))
    return target;
  return model()->index(target.row(), design::kGridFixedColumnCount);
}
