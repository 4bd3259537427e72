// The self-test's fault diagnosis in the main window: the findings of a failed step as the
// tooltip of its result cell, and a short summary in the test panel's free space below the
// speed slider. The verdict texts stay as they are.
#pragma once

#include <QStringList>
#include <map>
#include <span>

#include "board/diagnosis.h"

class QLabel;
class QRect;
class QTableWidget;
class QWidget;

class DiagnosisView {
 public:
  // Puts the summary label into `panel` under `above`, the lowest control there, reaching to the
  // panel's bottom. grid: the result grid, step n in its item row n - 1.
  DiagnosisView(QWidget& panel, const QWidget& above, QTableWidget& grid);

  // After a run: verdicts maps each step judged in the run to whether it passed. Failed steps get
  // the texts of their findings as tooltip, passed ones lose theirs; other rows keep what they
  // have, as their verdicts do. The summary lists the findings as far as there is room, all of
  // them in its tooltip; with no finding it is empty. Where the room cannot hold the title and a
  // finding, the first finding goes on the title's line, cut short, rather than the title alone.
  void show(const std::map<int, bool>& verdicts, std::span<const Finding> findings);

  // A new run starts: the summary of the last one goes. The rows keep their tooltips, as their
  // verdicts stay, greyed.
  void clear();

  // Moves the summary to `room` (in the panel) and fits its findings to it again.
  void place(const QRect& room);

  QLabel* summary() const { return summary_; }

 private:
  void fit();
  // The summary when the title and a finding's line do not fit: the first finding after the
  // title, cut short to the room.
  QString one_line() const;

  QLabel* summary_;
  QTableWidget& grid_;
  QStringList lines_;  // one short line per finding of the last run
};
