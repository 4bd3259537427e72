// The result grid's table: one whole row always selected, which the fixed step-number column
// never takes away.
#pragma once

#include <QTableWidget>

class ResultGrid final : public QTableWidget {
 public:
  explicit ResultGrid(QWidget* parent = nullptr) : QTableWidget(parent) {}

 protected:
  // A press on the fixed column or below the last row does nothing at all.
  void mousePressEvent(QMouseEvent* event) override;
  // Selects the row as a plain click or move would, where the base class would deselect it.
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  // A keyboard move into the fixed column lands beside it, in the same row.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};
