#include "ui/diagnosis_view.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>

#include "ui/design.h"
#include "ui/tool_tip_text.h"

namespace {

// Space between the slider's caption and the summary, and between the summary and the panel's
// edges (beyond its bevel).
constexpr int kSummaryGap = 8;
constexpr int kSummaryMargin = 2;

const QString kSummaryTitle = QStringLiteral("Диагноз:");
const QString kSummaryMore = QStringLiteral("…");
const QString kFindingMark = QStringLiteral("• ");

QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An input as the picture numbers it ("X5 поз. 9"), in the few words the panel has room for;
// the tooltip adds the plan's pin and the port bit.
QString PinOf(const InputRef& input) {
  // Kept on one line: a dot's number cut from its connector reads as another line.
  if (!input.place.empty())
    return Utf8(input.place).replace(QLatin1Char(' '), QChar(0x00A0));
  return input.pin.empty() ? QStringLiteral("вход %1.%2").arg(input.group).arg(input.bit)
                           : Utf8(input.pin);
}

QString PinsOf(const Finding& finding) {
  QStringList pins;
  for (const InputRef& input : finding.inputs)
    pins << PinOf(input);
  return pins.join(QStringLiteral(", "));
}

QString StepsOf(const Finding& finding) {
  QStringList steps;
  for (int step : finding.steps)
    steps << QString::number(step);
  return (finding.steps.size() == 1 ? QStringLiteral("Шаг ") : QStringLiteral("Шаги ")) +
         steps.join(QStringLiteral(", ")) + QStringLiteral(": ");
}

// One line of the summary: where to look, in few words.
QString ShortText(const Finding& finding) {
  switch (finding.kind) {
    case FindingKind::NoSignal:
      return StepsOf(finding) + QStringLiteral("нет сигнала на ") + PinsOf(finding);
    case FindingKind::StuckActive:
      // Every step of the input's group shows it: the steps say nothing here.
      return PinsOf(finding) + (finding.inputs.size() == 1 ? QStringLiteral(" активен в покое")
                                                           : QStringLiteral(" активны в покое"));
    case FindingKind::CrossTalk:
      return StepsOf(finding) + QStringLiteral("лишний сигнал ") + PinsOf(finding);
    case FindingKind::Swap:
      return StepsOf(finding) + QStringLiteral("перепутаны ") + PinsOf(finding);
  }
  return {};
}

}  // namespace

DiagnosisView::DiagnosisView(QWidget& panel, const QWidget& above, QTableWidget& grid)
    : summary_(new QLabel(&panel)), grid_(grid) {
  summary_->setObjectName(QStringLiteral("diagnosis_summary"));
  summary_->setFont(above.font());
  summary_->setWordWrap(true);
  summary_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const auto* frame = qobject_cast<const QFrame*>(&panel);
  const int edge = (frame != nullptr ? frame->frameWidth() : 0) + kSummaryMargin;
  const int top = above.geometry().bottom() + 1 + kSummaryGap;
  const int left = above.x();
  summary_->setGeometry(left, top, panel.width() - edge - left, panel.height() - edge - top);
  summary_->show();
}

void DiagnosisView::show(const std::map<int, bool>& verdicts, std::span<const Finding> findings) {
  for (const auto& [step, passed] : verdicts) {
    QStringList texts;
    for (const Finding& finding : findings) {
      if (!passed &&
          std::find(finding.steps.begin(), finding.steps.end(), step) != finding.steps.end()) {
        texts << Utf8(finding.text);
      }
    }
    if (QTableWidgetItem* cell = grid_.item(step - 1, design::kGridResultColumn))
      cell->setToolTip(WrappedToolTip(texts));
  }

  QStringList all;
  lines_.clear();
  for (const Finding& finding : findings) {
    all << Utf8(finding.text);
    // Each finding a line of its own, marked, so that wrapped lines do not run together.
    lines_ << kFindingMark + ShortText(finding);
  }
  summary_->setToolTip(WrappedToolTip(all));
  fit();
}

void DiagnosisView::clear() {
  lines_.clear();
  summary_->setToolTip(QString());
  fit();
}

void DiagnosisView::place(const QRect& room) {
  if (room == summary_->geometry())
    return;
  summary_->setGeometry(room);
  fit();
}

void DiagnosisView::fit() {
  QString text;
  if (!lines_.isEmpty()) {
    const QFontMetrics metrics(summary_->font());
    const QRect room(0, 0, summary_->width(), summary_->height());
    const auto fits = [&](const QString& candidate) {
      return metrics.boundingRect(room, Qt::TextWordWrap, candidate).height() <= room.height();
    };
    text = kSummaryTitle;
    int shown = 0;
    for (const QString& line : lines_) {
      const QString longer = text + QLatin1Char('\n') + line;
      // What does not fit stays in the tooltip; the mark says there is more.
      const bool last = shown + 1 == lines_.size();
      if (!fits(last ? longer : longer + QLatin1Char('\n') + kSummaryMore))
        break;
      text = longer;
      ++shown;
    }
    if (shown == 0) {
      text = one_line();
    } else if (shown < lines_.size()) {
      text += QLatin1Char('\n') + kSummaryMore;
    }
  }
  summary_->setText(text);
}

QString DiagnosisView::one_line() const {
  const QFontMetrics metrics(summary_->font());
  const QRect room(0, 0, summary_->width(), summary_->height());
  const auto fits = [&](const QString& candidate) {
    return metrics.boundingRect(room, Qt::TextWordWrap, candidate).height() <= room.height();
  };
  QString text = kSummaryTitle + QLatin1Char(' ') + lines_.first().mid(kFindingMark.size());
  if (fits(text))
    return text;
  // Cut from the end until the rest, with the mark, fits the lines there are.
  while (text.size() > kSummaryTitle.size() && !fits(text + kSummaryMore))
    text.chop(1);
  return text.trimmed() + kSummaryMore;
}
