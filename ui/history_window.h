// The last self-test runs of the board the window has open (or of every board when none is), in
// a window of its own: opened with Ctrl+H, so the main window keeps its layout.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "history_record.h"

class HistoryWriter;
class QLabel;
class QTableWidget;

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryWindow(HistoryWriter& history, QWidget* parent = nullptr);

  // Reads the store again: the runs of the board at path (or with this serial, when it has
  // one); every board's when path is empty.
  void show_runs_of(const std::string& path, const std::string& serial);

  QTableWidget* runs_table() const { return runs_; }
  QTableWidget* steps_table() const { return steps_; }
  QLabel* note() const { return note_; }

 private:
  void show_steps(int row);

  HistoryWriter& history_;
  QLabel* note_ = nullptr;
  QTableWidget* runs_ = nullptr;
  QTableWidget* steps_ = nullptr;
  QLabel* findings_ = nullptr;
  std::vector<SelfTestRun> shown_;
};
