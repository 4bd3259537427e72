/*
 * Lists past runs in an upper table and details the selected one below it. show_runs_of() empties
 * the window and asks the store; show_answer() filters the reply into shown_, fills the run table
 * and selects its first row, and that change of current cell makes show_steps() fill in the steps,
 * findings and comparison. Row n of the run table stands for shown_[n], so the two have to change
 * together and the table must not be sorted on its own.
 */
#include "ui/history_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "ui/design.h"
#include "ui/logic/run_comparison.h"
#include "ui/repair_report_dialog.h"
#include "ui/run_words.h"
#include "ui/tool_tip_text.h"
#include "ui/window_history.h"

namespace {

const QString kTitle = QStringLiteral("История проверок");
const QString kLoading = QStringLiteral("Загрузка истории…");
const QString kReportCaption = QStringLiteral("Отчёт для ремонта…");
// How many runs the window lists, and how many it reads to find them among other boards'.
constexpr std::size_t kShownRuns = 50;
constexpr std::size_t kReadRuns = 1000;
constexpr int kWidth = 760;
constexpr int kHeight = 520;

const QStringList kRunColumns = {QStringLiteral("Начало (UTC)"), QStringLiteral("Местное время"),
                                 QStringLiteral("Результат"),    QStringLiteral("Ошибок"),
                                 QStringLiteral("Плата"),        QStringLiteral("Прошивка"),
                                 QStringLiteral("Станция"),      QStringLiteral("Примечание")};
// Positions in kRunColumns and in the cell list that show_answer() passes to SetRow(): a column
// added or moved there has to be followed here.
constexpr int kRunResultColumn = 2;
constexpr int kRunBoardColumn = 4;
constexpr int kRunNoteColumn = 7;
constexpr int kStepInputColumn = 2;
constexpr int kStepResultColumn = 3;
const QStringList kStepColumns = {QStringLiteral("N"), QStringLiteral("Выход"),
                                  QStringLiteral("Вход"), QStringLiteral("Результат")};

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// The colours of the main window's grid: a pass green, a failure red, the rest as text is.
void ColourResult(QTableWidgetItem* item, std::optional<bool> passed) {
  if (passed)
    item->setForeground(*passed ? design::kVerdictPassedColor : design::kVerdictFailedColor);
}

QTableWidget* MakeTable(const QStringList& columns, QWidget* parent) {
  auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
  table->setHorizontalHeaderLabels(columns);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->verticalHeader()->setVisible(false);
  table->horizontalHeader()->setStretchLastSection(true);
  return table;
}

// The row must exist before this is called, since setItem() places nothing outside the table's row
// count. The table takes ownership of the items.
void SetRow(QTableWidget* table, int row, const QStringList& cells) {
  for (int col = 0; col < cells.size(); ++col)
    table->setItem(row, col, new QTableWidgetItem(cells[col]));
}

}  // namespace

// Qt::Window gives it a frame of its own although it may have a parent, which then still deletes
// it.
HistoryWindow::HistoryWindow(WindowHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history) {
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(kTitle);
  resize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  runs_ = MakeTable(kRunColumns, this);
  steps_ = MakeTable(kStepColumns, this);
  findings_ = new QLabel(this);
  findings_->setObjectName(QStringLiteral("history_findings"));
  findings_->setWordWrap(true);
  comparison_ = new QLabel(this);
  comparison_->setObjectName(QStringLiteral("history_comparison"));
  comparison_->setWordWrap(true);
  report_ = new QPushButton(kReportCaption, this);
  report_->setObjectName(QStringLiteral("history_report"));
  report_->setEnabled(false);
  layout->addWidget(note_);
  layout->addWidget(runs_, 3);
  layout->addWidget(steps_, 2);
  layout->addWidget(comparison_);
  layout->addWidget(findings_);
  layout->addWidget(report_, 0, Qt::AlignLeft);
  connect(report_, &QPushButton::clicked, this, [this] {
    const int row = runs_->currentRow();
    if (row >= 0 && row < static_cast<int>(shown_.size()))
      OfferRepairReport(*this, shown_[static_cast<std::size_t>(row)]);
  });
  // Escape closes the window, as it does a dialog.
  auto* close_key = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(close_key, &QShortcut::activated, this, &QWidget::close);
  connect(runs_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { show_steps(row); });
}

void HistoryWindow::show_runs_of(const std::string& path, const std::string& serial) {
  // Emptied before the table, so that a change of current cell set off by removing the rows finds
  // no run to show.
  shown_.clear();
  runs_->setRowCount(0);
  steps_->setRowCount(0);
  findings_->clear();
  if (!history_.enabled()) {
    note_->setText(QStringLiteral("История не ведётся (--no-history)."));
    return;
  }
  note_->setText(kLoading);
  loading_ = true;
  HistoryQuery query;
  // The query carries only a limit, not the board, so the runs of one board are picked out of a
  // larger reply in show_answer(). A board with three runs among the 1000 read is listed with just
  // those three.
  query.limit = path.empty() ? kShownRuns : kReadRuns;
  // Numbers the request, so that a late reply is told from the current one: when a second request
  // is made before the first is answered, query_ is 2 and the reply with asked == 1 is dropped,
  // which leaves loading_ true until the second arrives.
  const int asked = ++query_;
  // Becomes null if the window is destroyed before the reply comes, where a captured this would
  // dangle.
  const QPointer<HistoryWindow> self(this);
  history_.query_runs(query, [self, asked, path, serial](const RunsAnswer& answer) {
    if (self && self->query_ == asked)
      self->show_answer(path, serial, answer);
  });
}

void HistoryWindow::show_answer(const std::string& path, const std::string& serial,
                                const RunsAnswer& answer) {
  loading_ = false;
  // On failure the tables stay empty, as show_runs_of() left them.
  if (!answer) {
    note_->setText(QStringLiteral("История недоступна: ") + Text(answer.error().message));
    return;
  }
  const FoundRuns& found = answer.value();
  // The reply's order is kept, because comparison_line() takes a later entry for an older run.
  for (const SelfTestRun& run : found.runs) {
    // With no path each run matches. Otherwise a given serial number decides alone, so a board is
    // found even under a path it had before, and a run stored without a serial number is left out;
    // paths are compared only when no serial is given.
    const bool same =
        path.empty() || (!serial.empty() ? run.usb_serial == serial : run.board_path == path);
    if (same && shown_.size() < kShownRuns)
      shown_.push_back(run);
  }
  // The board by its serial number, as a technician reads it off the label; its path only
  // where it has none.
  const QString board = serial.empty() ? Text(path) : Text(serial);
  note_->setText((path.empty() ? QStringLiteral("Последние проверки всех плат")
                               : QStringLiteral("Последние проверки платы ") + board) +
                 QStringLiteral(" — ") + Text(found.location));
  note_->setToolTip(Text(path));
  runs_->setRowCount(static_cast<int>(shown_.size()));
  for (int row = 0; row < static_cast<int>(shown_.size()); ++row) {
    const SelfTestRun& run = shown_[static_cast<std::size_t>(row)];
    // Counts step records, not distinct steps: two failures among 24 records read "2/24".
    const auto failed = std::ranges::count_if(run.steps, KnownFailure);
    SetRow(runs_, row,
           {UtcTimeText(run.started), LocalTimeText(run.started), RunResultWord(run),
            QStringLiteral("%1/%2").arg(failed).arg(run.steps.size()), BoardName(run),
            FirmwareWord(run) + ' ' + Text(run.app_version),
            Text(run.station) + (run.simulated ? QStringLiteral(" (эмулятор)") : QString{}),
            Text(run.note.value_or(""))});
    ColourResult(runs_->item(row, kRunResultColumn), RunPassed(run));
    runs_->item(row, kRunBoardColumn)->setToolTip(Text(run.board_path));
    runs_->item(row, kRunNoteColumn)->setToolTip(WrappedToolTip({Text(run.note.value_or(""))}));
  }
  // Times and words whole: the table scrolls sideways rather than cut them.
  runs_->resizeColumnsToContents();
  // Making the first run current calls show_steps(0) through currentCellChanged, so the table has
  // to be filled by now.
  if (!shown_.empty())
    runs_->setCurrentCell(0, 0);
}

void HistoryWindow::show_steps(int row) {
  // Cleared before the range check, so that row -1 leaves the lower half empty and not on the run
  // shown before.
  steps_->setRowCount(0);
  findings_->clear();
  comparison_->clear();
  report_->setEnabled(row >= 0 && row < static_cast<int>(shown_.size()));
  if (row < 0 || row >= static_cast<int>(shown_.size()))
    return;
  const SelfTestRun& run = shown_[static_cast<std::size_t>(row)];
  steps_->setRowCount(static_cast<int>(run.steps.size()));
  for (int i = 0; i < static_cast<int>(run.steps.size()); ++i) {
    const TestStepRecord& step = run.steps[static_cast<std::size_t>(i)];
    // A verdict that this program cannot read appears in its stored words and gets no colour
    // below.
    SetRow(steps_, i,
           {QString::number(step.n), Text(step.output), Text(step.input),
            step.unknown_result                ? Text(*step.unknown_result)
            : step.result == StepVerdict::Pass ? QStringLiteral("ПРОЙДЕН")
                                               : QStringLiteral("ОШИБКА")});
    // The column is narrower than a step's inputs: the whole text on pointing.
    steps_->item(i, kStepInputColumn)->setToolTip(Text(step.input));
    ColourResult(
        steps_->item(i, kStepResultColumn),
        step.unknown_result ? std::nullopt : std::optional(step.result == StepVerdict::Pass));
  }
  steps_->resizeColumnsToContents();
  QString findings;
  for (const FindingRecord& finding : run.findings)
    findings += Text(finding.text) + '\n';
  findings_->setText(findings.trimmed());
  comparison_->setText(comparison_line(row));
}

QString HistoryWindow::comparison_line(int row) const {
  // Looks only among the runs listed, at most 50, so an earlier run beyond them counts as none. In
  // a list of all boards, runs of other units in between are passed over.
  const std::optional<std::size_t> before = PreviousRunOf(shown_, static_cast<std::size_t>(row));
  if (!before)
    return QStringLiteral("Прошлой проверки этой платы в списке нет");
  const SelfTestRun& earlier = shown_[*before];
  return QStringLiteral("По сравнению с прошлой проверкой (%1, %2): %3")
      .arg(LocalTimeText(earlier.started), RunResultWord(earlier),
           Text(ComparisonText(CompareRuns(shown_[static_cast<std::size_t>(row)], earlier))));
}
