#include "ui/history_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/iso_time.h"
#include "ui/window_history.h"

namespace {

const QString kTitle = QStringLiteral("История проверок");
const QString kLoading = QStringLiteral("Загрузка истории…");
// How many runs the window lists, and how many it reads to find them among other boards'.
constexpr std::size_t kShownRuns = 50;
constexpr std::size_t kReadRuns = 1000;
constexpr int kWidth = 760;
constexpr int kHeight = 520;

const QStringList kRunColumns = {QStringLiteral("Начало (UTC)"), QStringLiteral("Результат"),
                                 QStringLiteral("Ошибок"),       QStringLiteral("Плата"),
                                 QStringLiteral("Сер. номер"),   QStringLiteral("Прошивка"),
                                 QStringLiteral("Станция"),      QStringLiteral("Примечание")};
const QStringList kStepColumns = {QStringLiteral("N"), QStringLiteral("Выход"),
                                  QStringLiteral("Вход"), QStringLiteral("Результат")};

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

QString RunResultText(const SelfTestRun& run) {
  // A stored word this program does not know is shown as it stands.
  if (run.unknown_result)
    return Text(*run.unknown_result);
  switch (run.result) {
    case RunResult::Pass:
      return QStringLiteral("годен");
    case RunResult::Fail:
      return QStringLiteral("брак");
    case RunResult::WrongFirmware:
      return QStringLiteral("не та прошивка");
    case RunResult::NotFlashed:
      return QStringLiteral("не прошит");
    case RunResult::Removed:
      return QStringLiteral("снят до конца");
    case RunResult::Lost:
      return QStringLiteral("не отвечает");
    case RunResult::Aborted:
      break;
  }
  return QStringLiteral("прерван");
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

void SetRow(QTableWidget* table, int row, const QStringList& cells) {
  for (int col = 0; col < cells.size(); ++col)
    table->setItem(row, col, new QTableWidgetItem(cells[col]));
}

}  // namespace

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
  findings_->setWordWrap(true);
  layout->addWidget(note_);
  layout->addWidget(runs_, 3);
  layout->addWidget(steps_, 2);
  layout->addWidget(findings_);
  connect(runs_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { show_steps(row); });
}

void HistoryWindow::show_runs_of(const std::string& path, const std::string& serial) {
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
  query.limit = path.empty() ? kShownRuns : kReadRuns;
  const int asked = ++query_;
  const QPointer<HistoryWindow> self(this);
  history_.query_runs(query, [self, asked, path, serial](const RunsAnswer& answer) {
    if (self && self->query_ == asked)
      self->show_answer(path, serial, answer);
  });
}

void HistoryWindow::show_answer(const std::string& path, const std::string& serial,
                                const RunsAnswer& answer) {
  loading_ = false;
  if (!answer) {
    note_->setText(QStringLiteral("История недоступна: ") + Text(answer.error().message));
    return;
  }
  const FoundRuns& found = answer.value();
  for (const SelfTestRun& run : found.runs) {
    const bool same =
        path.empty() || (!serial.empty() ? run.usb_serial == serial : run.board_path == path);
    if (same && shown_.size() < kShownRuns)
      shown_.push_back(run);
  }
  note_->setText((path.empty() ? QStringLiteral("Последние проверки всех плат")
                               : QStringLiteral("Последние проверки платы ") + Text(path) +
                                     (serial.empty() ? QString{} : " (" + Text(serial) + ")")) +
                 QStringLiteral(" — ") + Text(found.location));
  runs_->setRowCount(static_cast<int>(shown_.size()));
  for (int row = 0; row < static_cast<int>(shown_.size()); ++row) {
    const SelfTestRun& run = shown_[static_cast<std::size_t>(row)];
    const auto failed = std::ranges::count_if(run.steps, KnownFailure);
    SetRow(runs_, row,
           {Text(FormatIsoTime(run.started).substr(0, 19)).replace('T', ' '), RunResultText(run),
            QStringLiteral("%1/%2").arg(failed).arg(run.steps.size()), Text(run.board_path),
            Text(run.usb_serial.value_or("")),
            Text(std::string(FirmwareText(run))) + ' ' + Text(run.app_version),
            Text(run.station) + (run.simulated ? QStringLiteral(" (эмулятор)") : QString{}),
            Text(run.note.value_or(""))});
  }
  if (!shown_.empty())
    runs_->setCurrentCell(0, 0);
}

void HistoryWindow::show_steps(int row) {
  steps_->setRowCount(0);
  findings_->clear();
  if (row < 0 || row >= static_cast<int>(shown_.size()))
    return;
  const SelfTestRun& run = shown_[static_cast<std::size_t>(row)];
  steps_->setRowCount(static_cast<int>(run.steps.size()));
  for (int i = 0; i < static_cast<int>(run.steps.size()); ++i) {
    const TestStepRecord& step = run.steps[static_cast<std::size_t>(i)];
    SetRow(steps_, i,
           {QString::number(step.n), Text(step.output), Text(step.input),
            step.unknown_result                ? Text(*step.unknown_result)
            : step.result == StepVerdict::Pass ? QStringLiteral("ПРОЙДЕН")
                                               : QStringLiteral("ОШИБКА")});
  }
  QString findings;
  for (const FindingRecord& finding : run.findings)
    findings += Text(finding.text) + '\n';
  findings_->setText(findings.trimmed());
}
