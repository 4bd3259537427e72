/*
 * Lays out one recorded self-test run as a repair report on a paged device, and saves that report
 * as an A4 PDF where Qt has its PDF writer. PageWriter keeps the vertical position and the section
 * painters move it down in turn, so the order of their calls is the order on paper. Sizes are in
 * points, which PageWriter scales to the device, so a printer and the PDF writer share one layout.
 * The lines in a finding's JSON details are read twice: for the pin names under the finding and
 * for the dots marked on the picture.
 */
#include "ui/repair_report.h"

#include <QtGui/qtguiglobal.h>

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#if QT_CONFIG(pdf)
#include <QPdfWriter>
#endif
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/connector_points.h"
#include "data/board_picture.h"
#include "data/define.h"
#include "history/finding_lines.h"
#include "ui/design.h"
#include "ui/run_words.h"

namespace {

// The page in points (1/72 inch); the writer's resolution turns them into device pixels.
constexpr int kPdfResolution = 300;
constexpr qreal kPointsPerInch = 72.0;
constexpr qreal kMargin = 40;
constexpr qreal kTitlePoints = 15;
constexpr qreal kHeadingPoints = 11;
constexpr qreal kTextPoints = 9;
constexpr qreal kGap = 6;
// The picture takes the page's width and at most this share of its height.
constexpr qreal kPictureMaxShare = 0.42;
constexpr qreal kSuspectRing = 5;  // picture units beyond the dot
constexpr qreal kStepColumn = 36;  // points: "Шаг"
constexpr qreal kOutputShare = 0.38;

const QColor kSuspectColour = design::kSuspectRingColor;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// A step's outputs or inputs as the plan writes them, without its tabs.
QString PlanText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(QLatin1Char('\t'), QLatin1Char(' '))
      .simplified();
}

// The lines that the findings name, by side; the key is the dot's port and tag on the picture.
struct Suspected {
  std::set<int> outputs;                 // output numbers
  std::set<std::pair<int, int>> inputs;  // group 1 or 2, bit
};

// The sets fold together a line that several findings name. Outputs are kept by number and inputs
// by group and bit, the form that IsSuspect looks up for each dot.
Suspected SuspectedLines(const SelfTestRun& run) {
  Suspected suspected;
  for (const FindingRecord& finding : run.findings) {
    for (const FindingLine& line : FindingLinesOf(finding.details_json)) {
      if (line.side == LineSide::Output) {
        suspected.outputs.insert(line.output);
      } else {
        suspected.inputs.insert({line.group, line.bit});
      }
    }
  }
  return suspected;
}

// A line as the picture numbers it, with the plan's pin: "X5 поз. 9 (X5:A12)".
QString PictureLineName(const FindingLine& line) {
  const connector_points::Point point =
      line.side == LineSide::Output ? OutputPoint(line.output) : InputPoint(line.group, line.bit);
  const QString number = line.side == LineSide::Output
                             ? QStringLiteral("выход %1").arg(line.output)
                             : QStringLiteral("вход %1.%2").arg(line.group).arg(line.bit);
  const QString place = Text(PictureName(point));
  // Without a pin the line's own number stands in, and without a place on the picture that text is
  // returned alone: output 7 with neither gives "выход 7".
  const QString pin = line.pin.empty() ? number : Text(line.pin);
  return place.isEmpty() ? pin : place + QStringLiteral(" (") + pin + QLatin1Char(')');
}

// The dot of the picture and whether it shows a line the findings name.
bool IsSuspect(const board_picture::Dot& dot, const Suspected& suspected) {
  if (dot.port == board_picture::DotPort::Output)
    return suspected.outputs.contains(dot.tag);
  // Input dots of both groups share one tag range, split at kInputGroup2TagBase. The tag selects a
  // mask, and the count of its trailing zeros is the bit number that SuspectedLines stored: in
  // group 1 a mask of 0x20 looks up {1, 5}.
  const bool second = dot.tag >= kInputGroup2TagBase;
  const std::uint32_t bit =
      second ? INPUT2_BITS[static_cast<std::size_t>(dot.tag - kInputGroup2TagBase)]
             : INPUT1_BITS[static_cast<std::size_t>(dot.tag)];
  return suspected.inputs.contains({second ? 2 : 1, std::countr_zero(bit)});
}

// The dot's position number on its connector, as the picture prints it.
int PositionOf(const board_picture::Dot& dot) {
  if (dot.port == board_picture::DotPort::Output)
    return OutputPoint(dot.tag).position;
  // The point tables hold a group's first tag, which is 1 above its base, at index 0, while the
  // bit tables in IsSuspect are indexed without that shift. Input tags must therefore start at 1
  // in each group.
  if (dot.tag >= kInputGroup2TagBase)
    return connector_points::kInput2Points[static_cast<std::size_t>(dot.tag - kInputGroup2TagBase -
                                                                    1)]
        .position;
  return connector_points::kInput1Points[static_cast<std::size_t>(dot.tag - 1)].position;
}

// Writes down the page, in points; a block that does not fit goes on on a new page.
class PageWriter {
 public:
  // Replaces the painter's transform and does not put the old one back. At 300 dpi the scale is
  // 300 / 72, about 4.17, so an A4 page 2480 pixels wide becomes about 595 points, of which
  // width() leaves 515 between the margins.
  PageWriter(QPagedPaintDevice& device, QPainter& painter) : device_(device), painter_(painter) {
    // One unit a point, whatever the device's resolution.
    const qreal scale_x = device.logicalDpiX() / kPointsPerInch;
    const qreal scale_y = device.logicalDpiY() / kPointsPerInch;
    painter_.resetTransform();
    painter_.scale(scale_x, scale_y);
    width_ = device.width() / scale_x;
    height_ = device.height() / scale_y;
    // Makes up for the painter's scale in font sizes: at 300 dpi, 9 points are set as 9 * 72 / 300
    // = 2.16, which the scale of about 4.17 brings back to 9.
    font_scale_ = kPointsPerInch / device.logicalDpiY();
    y_ = kMargin;
  }

  qreal left() const { return kMargin; }
  qreal width() const { return width_ - 2 * kMargin; }
  // Turns negative once y_ has passed the bottom margin, which skip() allows because it does not
  // check the page end; PaintPicture clamps it.
  qreal room() const { return height_ - kMargin - y_; }
  qreal y() const { return y_; }
  void skip(qreal height) { y_ += height; }

  // Text wrapped to the page's width (or to a column), starting at the current line.
  void text(const QString& text, qreal points, bool bold = false,
            const QColor& colour = Qt::black) {
    column(text, left(), width(), points, bold, colour);
    y_ += last_height_ + 2;
  }
  // Text in a column of the current line; the line's height is the tallest column's.
  void column(const QString& text, qreal x, qreal w, qreal points, bool bold = false,
              const QColor& colour = Qt::black) {
    set_font(points, bold);
    const QRectF room(x, y_, w, height_);
    const QRectF need =
        painter_.boundingRect(room, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    ensure(need.height());
    painter_.setPen(colour);
    // Built from y_ again, since ensure() may just have moved it to the top of a new page. The
    // extra point of height keeps rounding from clipping the last line.
    painter_.drawText(QRectF(x, y_, w, need.height() + 1),
                      Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    last_height_ = std::max(last_height_, need.height());
  }
  // Closes a row of columns: column() does not move below its own text, so without this call the
  // next row would be drawn over this one. Clearing last_height_ lets the next row be measured by
  // its own columns.
  void end_line() {
    y_ += last_height_ + 2;
    last_height_ = 0;
  }
  // Starts a new page unless `height` fits below.
  void ensure(qreal height) {
    // The second test keeps a block taller than a whole page from leaving an empty page behind: at
    // the top margin it is drawn where it stands.
    if (y_ + height > height_ - kMargin && y_ > kMargin) {
      device_.newPage();
      y_ = kMargin;
    }
  }
  QPainter& painter() { return painter_; }
  void set_font(qreal points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // A font's points are the device's, which the transform above enlarges once more.
    font.setPointSizeF(points * font_scale_);
    font.setBold(bold);
    painter_.setFont(font);
  }

 private:
  QPagedPaintDevice& device_;
  QPainter& painter_;
  qreal width_ = 0;
  qreal height_ = 0;
  qreal font_scale_ = 1;
  qreal y_ = 0;
  qreal last_height_ = 0;
};

void PaintHeader(PageWriter& page, const SelfTestRun& run) {
  page.text(QStringLiteral("Модуль ТВ7Р45: отчёт для ремонта"), kTitlePoints, true);
  page.skip(kGap);
  QStringList unit{BoardName(run)};
  // The USB serial is added only when it differs from the board's name, so a board named by its
  // serial does not show it twice.
  if (run.usb_serial && !run.usb_serial->empty() && Text(*run.usb_serial) != unit.front())
    unit << QStringLiteral("сер. номер USB ") + Text(*run.usb_serial);
  const QString result = RunResultWord(run);
  const QStringList rows = {
      QStringLiteral("Плата: ") + unit.join(QStringLiteral(", ")),
      QStringLiteral("Проверка: ") + LocalTimeText(run.started) + QStringLiteral(" (UTC ") +
          UtcTimeText(run.started) + QLatin1Char(')'),
      QStringLiteral("Станция: ") + Text(run.station) +
          (run.simulated ? QStringLiteral(" (эмулятор)") : QString{}),
      QStringLiteral("Прошивка: ") + FirmwareWord(run) + QLatin1Char(' ') + Text(run.app_version),
      QStringLiteral("Результат: ") + result +
          (run.note && !run.note->empty() ? QStringLiteral(" — ") + Text(*run.note) : QString{}),
  };
  for (const QString& row : rows)
    page.text(row, kTextPoints);
  page.skip(kGap);
}

void PaintFailedSteps(PageWriter& page, const SelfTestRun& run) {
  // The map is ordered by step number, so the table follows the plan whatever order the passes
  // were recorded in.
  std::map<int, int> failures;  // step -> how many of its passes failed
  for (const TestStepRecord& step : run.steps) {
    if (KnownFailure(step))
      ++failures[step.n];
  }
  page.text(QStringLiteral("Шаги с ошибкой"), kHeadingPoints, true);
  if (failures.empty()) {
    page.text(QStringLiteral("нет"), kTextPoints);
    page.skip(kGap);
    return;
  }
  const qreal x = page.left();
  const qreal output_width = (page.width() - kStepColumn) * kOutputShare;
  const qreal input_width = page.width() - kStepColumn - output_width;
  page.column(QStringLiteral("Шаг"), x, kStepColumn, kTextPoints, true);
  page.column(QStringLiteral("Выход"), x + kStepColumn, output_width, kTextPoints, true);
  page.column(QStringLiteral("Вход"), x + kStepColumn + output_width, input_width, kTextPoints,
              true);
  page.end_line();
  for (const auto& [n, count] : failures) {
    // Steps count from 1 while TEST_PLAN is indexed from 0. A number outside the plan has no texts
    // to print, so its row is left out instead of reading past the table.
    if (n < 1 || n > static_cast<int>(kTestStepCount))
      continue;
    const TTest& step = TEST_PLAN[static_cast<std::size_t>(n - 1)];
    // A step that failed in three passes prints as "12 (×3)", a single failure as plain "12".
    const QString number =
        count > 1 ? QStringLiteral("%1 (×%2)").arg(n).arg(count) : QString::number(n);
    page.column(number, x, kStepColumn, kTextPoints);
    page.column(PlanText(step.output_text), x + kStepColumn, output_width, kTextPoints);
    page.column(PlanText(step.input_text), x + kStepColumn + output_width, input_width,
                kTextPoints);
    page.end_line();
  }
  page.skip(kGap);
}

void PaintFindings(PageWriter& page, const SelfTestRun& run) {
  page.text(QStringLiteral("Диагноз"), kHeadingPoints, true);
  if (run.findings.empty()) {
    page.text(QStringLiteral("нет находок"), kTextPoints);
    page.skip(kGap);
    return;
  }
  for (const FindingRecord& finding : run.findings) {
    page.text(QStringLiteral("• ") + Text(finding.text), kTextPoints);
    QStringList pins;
    // A finding whose details name no line leaves pins empty and is printed without a pin row.
    for (const FindingLine& line : FindingLinesOf(finding.details_json))
      pins << PictureLineName(line);
    if (!pins.isEmpty()) {
      page.text(QStringLiteral("   Выводы: ") + pins.join(QStringLiteral(", ")), kTextPoints, false,
                kSuspectColour);
    }
  }
  page.skip(kGap);
}

void PaintPicture(PageWriter& page, const SelfTestRun& run) {
  const Suspected suspected = SuspectedLines(run);
  // Moves to a new page only when less than half the height of a full-width picture is left; with
  // more than that, the picture shrinks into the remaining room.
  page.ensure(page.width() * board_picture::kHeight / board_picture::kWidth * 0.5);
  page.text(QStringLiteral("Плата (красным обведены подозреваемые выводы)"), kHeadingPoints, true);
  const qreal scale_by_width = page.width() / board_picture::kWidth;
  const qreal scale_by_height = std::max(page.room(), 0.0) / board_picture::kHeight;
  // room() + y() cancels the current position and gives the page height less the bottom margin, so
  // the cap is the same wherever the picture starts. On A4 that is 842 - 40 = 802 points, of which
  // the picture gets at most about 337.
  const qreal limit = (page.room() + page.y()) * kPictureMaxShare / board_picture::kHeight;
  const qreal scale = std::min({scale_by_width, scale_by_height, limit});
  QPainter& painter = page.painter();
  // From here to restore() the units are the picture's own, with the origin at its top left
  // corner. restore() brings back the scale in points for whatever the page draws next.
  painter.save();
  painter.translate(page.left(), page.y());
  painter.scale(scale, scale);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(0, 0, board_picture::kWidth, board_picture::kHeight));
  QFont caption(QStringLiteral("DejaVu Sans"));
  caption.setBold(true);
  // Pixel sizes count in the painter's scaled units, so the lettering shrinks with the picture: at
  // a scale of 0.5 these 14 units print as 7 points.
  caption.setPixelSize(14);
  QFont number(QStringLiteral("DejaVu Sans"));
  number.setPixelSize(8);
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    painter.setFont(caption);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(connector.caption_place.x, connector.caption_place.y + 14),
                     Text(std::string(connector.name)));
    for (const board_picture::Dot& dot : connector.dots) {
      const QRectF circle(dot.place.x, dot.place.y, board_picture::kDotSize,
                          board_picture::kDotSize);
      const bool suspect = IsSuspect(dot, suspected);
      painter.setPen(QPen(Qt::black, 1));
      painter.setBrush(suspect ? QBrush(kSuspectColour) : QBrush(Qt::white));
      painter.drawEllipse(circle);
      // Cleared so that the ring is only an outline; with a fill it would cover the dot just
      // drawn.
      painter.setBrush(Qt::NoBrush);
      if (suspect) {
        painter.setPen(QPen(kSuspectColour, 2.5));
        painter.drawEllipse(
            circle.adjusted(-kSuspectRing, -kSuspectRing, kSuspectRing, kSuspectRing));
      }
      painter.setFont(number);
      painter.setPen(Qt::darkGray);
      painter.drawText(QRectF(circle.left() - 6, circle.bottom() + 1, circle.width() + 12, 10),
                       Qt::AlignHCenter | Qt::AlignTop, QString::number(PositionOf(dot)));
    }
  }
  painter.restore();
  // The picture was drawn without PageWriter's text calls, so its printed height is added to the
  // position here.
  page.skip(board_picture::kHeight * scale + kGap);
}

}  // namespace

// The picture comes last because PaintPicture fits it to the room that the lists have left. The
// painter still has PageWriter's scale on return.
void PaintRepairReport(QPagedPaintDevice& device, QPainter& painter, const SelfTestRun& run) {
  PageWriter page(device, painter);
  PaintHeader(page, run);
  PaintFailedSteps(page, run);
  PaintFindings(page, run);
  PaintPicture(page, run);
}

bool WriteRepairReportPdf(const QString& file, const SelfTestRun& run, QString& error) {
#if !QT_CONFIG(pdf)
  (void)run;
  error = QStringLiteral("эта сборка Qt не пишет PDF: ") + file;
  return false;
#else
  {
    // The writer lives in this inner block so that it is destroyed, and the file closed, before
    // the size is checked below. The painter is declared after it and so goes first, on the early
    // returns too.
    QPdfWriter writer(file);
    // Resolution, page size and margins are set before begin(), since PageWriter takes its scale
    // and page size from the device. The margins are zero because PageWriter keeps kMargin itself.
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(QStringLiteral("Отчёт для ремонта: ") + BoardName(run));
    writer.setCreator(QStringLiteral("tv7r45"));
    QPainter painter;
    if (!painter.begin(&writer)) {
      error = QStringLiteral("файл не открывается для записи: ") + file;
      return false;
    }
    PaintRepairReport(writer, painter, run);
    if (!painter.end()) {
      error = QStringLiteral("файл не записан: ") + file;
      return false;
    }
  }
  // The writer says nothing of a disk that filled: a file that is not there or is empty failed.
  if (QFile(file).size() <= 0) {
    error = QStringLiteral("файл не записан: ") + file;
    return false;
  }
  return true;
#endif
}

QString RepairReportFileName(const SelfTestRun& run) {
  QString board = BoardName(run);
  // Each run of other characters becomes one underscore, so "A/B 7" gives "A_B_7". Without the
  // Unicode option \w covers ASCII only, so Cyrillic letters are replaced as well.
  board.replace(QRegularExpression(QStringLiteral("[^\\w.-]+")), QStringLiteral("_"));
  // UTC keeps the name independent of the station's time zone. Colons are dropped, so "12:30"
  // becomes "1230".
  QString time = UtcTimeText(run.started);
  time.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(':'));
  return QStringLiteral("ремонт_%1_%2.pdf").arg(board, time);
}
