// The last self-test runs of the board the window has open (or of every board when none is), in
// a window of its own: opened with Ctrl+H, so the main window keeps its layout. It fills when the
// store has answered and says that it is loading meanwhile.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "history/history_worker.h"

class WindowHistory;
class QLabel;
class QPushButton;
class QTableWidget;

class HistoryWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryWindow(WindowHistory& history, QWidget* parent = nullptr);

  // Reads the store again: the runs of the board at path (or with this serial, when it has
  // one); every board's when path is empty.
  void show_runs_of(const std::string& path, const std::string& serial);
  // A query under way.
  bool loading() const { return loading_; }

  QTableWidget* runs_table() const { return runs_; }
  QTableWidget* steps_table() const { return steps_; }
  QLabel* note() const { return note_; }
  // The selected run beside the previous run of its unit.
  QLabel* comparison() const { return comparison_; }
  // Opens the repair report of the selected run.
  QPushButton* report_button() const { return report_; }

 private:
  void show_answer(const std::string& path, const std::string& serial, const RunsAnswer& answer);
  void show_steps(int row);
  QString comparison_line(int row) const;

  WindowHistory& history_;
  // Only the answer to the latest query is shown.
  int query_ = 0;
  bool loading_ = false;
  QLabel* note_ = nullptr;
  QTableWidget* runs_ = nullptr;
  QTableWidget* steps_ = nullptr;
  QLabel* findings_ = nullptr;
  QLabel* comparison_ = nullptr;
  QPushButton* report_ = nullptr;
  std::vector<SelfTestRun> shown_;
};
