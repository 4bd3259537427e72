#include "ui/operator_view.h"

#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "device/version_word.h"
#include "resources/firmware.h"
#include "ui/design.h"
#include "ui/dot_rings.h"
#include "ui/repair_report_dialog.h"
#include "ui/unit1.h"

namespace {

constexpr int kPlanSteps = static_cast<int>(kTestStepCount);
// An input group's image with no input active (an input reads 0 while active).
constexpr std::uint32_t kNothingActive = 0xFFFFFFFF;

// The free space below the speed slider's caption: the gap under it, the space between the
// stacked texts, and the margin to the panel's edges beyond its bevel.
constexpr int kFreeSpaceGap = 8;
constexpr int kStackGap = 4;
constexpr int kFreeSpaceMargin = 2;
constexpr int kVerdictFontPixels = 22;

// The line beside the progress bar: under it, as wide, one line of the window font.
constexpr QRect kUploadLineGeometry{210, 330, 297, 17};

// How long the board is given, once the image is sent, to restart and come back with its
// version: a bootloader restarts and the system lists the board again within seconds.
constexpr std::chrono::seconds kUploadReturnLimit{20};

// The names of the test's commands, for a line that says which one the board refuses.
struct CommandName {
  std::uint8_t cmd;
  const char* name;
};
constexpr std::array<CommandName, 2> kTestCommandNames{{
    {CMD_PORT_SET, "включить выходы"},
    {CMD_PORT_CLEAR, "выключить выходы"},
}};

QString CommandText(std::uint8_t cmd) {
  for (const CommandName& command : kTestCommandNames) {
    if (command.cmd == cmd)
      return QString::fromUtf8(command.name);
  }
  return QString::number(cmd);
}

// The command that a tick in this state sends; none for a tick that reads.
std::optional<std::uint8_t> TickCommand(TestState state) {
  switch (state) {
    case TEST_OUTPUT_ON:
      return CMD_PORT_SET;
    case TEST_OUTPUT_OFF:
      return CMD_PORT_CLEAR;
    default:
      return std::nullopt;
  }
}

const QString kVerdictGood = QStringLiteral("ГОДЕН");
const QString kVerdictReject = QStringLiteral("БРАК");
const QString kReportCaption = QStringLiteral("Отчёт…");
// A run disturbed by hand says nothing of the board.
const QString kVerdictDisturbed = QStringLiteral("НАРУШЕН");

QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

QString StepTexts(const std::set<int>& steps) {
  return (steps.size() == 1 ? QStringLiteral("шаг ") : QStringLiteral("шаги ")) +
         Utf8(StepListText(steps));
}

void SetTextColour(QLabel& label, const QColor& colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

QLabel* MakeLabel(QWidget& parent, const char* name, const QFont& font, bool wrap) {
  auto* label = new QLabel(&parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setWordWrap(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->hide();
  return label;
}

bool AnythingRead(const PollReadings& read) {
  return read.version || read.outputs || read.inputs1 || read.inputs2 || read.state ||
         read.app_version;
}

}  // namespace

OperatorView::OperatorView(TMainForm& form, BoardContext board_context, const InputDots& inputs,
                           const OutputDots& outputs, const OutputBoxes& boxes,
                           const TestSequencer& sequencer)
    : form_(form),
      board_context_(board_context),
      inputs_(inputs),
      outputs_(outputs),
      boxes_(boxes),
      sequencer_(sequencer),
      upload_(PlainVersionText(PackVersion(kImageVersion))),
      grid_marks_(*form.StringGrid1),
      verdict_(nullptr),
      details_(nullptr),
      mark_(nullptr),
      status_(nullptr),
      report_(nullptr),
      diagnosis_(*form.Panel2, *form.Panel2->findChild<QLabel*>(QStringLiteral("Label45")),
                 *form.StringGrid1),
      rings_(new DotRings(*form.Panel3)),
      upload_line_(nullptr),
      upload_limit_(new QTimer(&form)) {
  QWidget& panel = *form.Panel2;
  const QWidget& above = *panel.findChild<QLabel*>(QStringLiteral("Label45"));
  const QFont font = above.font();
  QFont large = font;
  large.setPixelSize(kVerdictFontPixels);
  large.setBold(true);
  QFont bold = font;
  bold.setBold(true);
  verdict_ = MakeLabel(panel, "run_verdict", large, false);
  details_ = MakeLabel(panel, "run_details", font, true);
  mark_ = MakeLabel(panel, "run_mark", bold, true);
  status_ = MakeLabel(panel, "run_status", bold, true);
  // A link, one line of text high, so that the summary below keeps its room.
  report_ = MakeLabel(panel, "run_report", font, false);
  report_->setTextFormat(Qt::RichText);
  report_->setText(QStringLiteral("<a href=\"report\">") + kReportCaption + QStringLiteral("</a>"));
  report_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  report_->setToolTip(QStringLiteral("Отчёт для ремонта: PDF или печать"));
  QObject::connect(report_, &QLabel::linkActivated, &form, [this] {
    if (report_run_)
      OfferRepairReport(form_, *report_run_);
  });
  SetTextColour(*mark_, design::kVerdictFailedColor);
  SetTextColour(*status_, design::kVerdictFailedColor);

  const auto* frame = qobject_cast<const QFrame*>(&panel);
  const int edge = (frame != nullptr ? frame->frameWidth() : 0) + kFreeSpaceMargin;
  const int top = above.geometry().bottom() + 1 + kFreeSpaceGap;
  free_space_ =
      QRect(above.x(), top, panel.width() - edge - above.x(), panel.height() - edge - top);

  upload_line_ = MakeLabel(*form.Panel3, "upload_line", font, false);
  upload_line_->setAlignment(Qt::AlignCenter);
  upload_line_->setGeometry(kUploadLineGeometry);
  upload_limit_->setObjectName(QStringLiteral("upload_limit"));
  upload_limit_->setSingleShot(true);
  upload_limit_->setInterval(kUploadReturnLimit);
  QObject::connect(upload_limit_, &QTimer::timeout, &form, [this] {
    upload_.time_out();
    refresh();
  });

  row_connection_ = QObject::connect(
      form.StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, form.StringGrid1,
      [this](const QModelIndex& current) { row_selected(current.row() + 1); });
  stack_free_space();
}

OperatorView::~OperatorView() {
  QObject::disconnect(row_connection_);
}

void OperatorView::identified(const HidInterface& opened, LinkLoss loss) {
  board_.reset();
  if (board_context_.app.connected || board_context_.boot.connected)
    board_ = BoardIdentity{opened.path, opened.serial};
  // A new connection: whether it answers is still to be seen.
  silence_.reset();
  refusal_.reset();
  if (sequencer_.running()) {
    run_.connection(board_context_.app.connected ? board_ : std::nullopt, step_shown_, loss);
  }
  upload_.connection(board_context_.app.connected, board_context_.boot.connected,
                     board_ ? board_->serial : std::string{});
  refresh();
}

void OperatorView::polled(const std::optional<PollReadings>& read) {
  if (read) {
    silence_.exchange(AnythingRead(*read));
  } else {
    silence_.reset();
  }
  if (read && read->version && board_context_.app.connected)
    upload_.version_read(*read->version);
  refresh();
}

void OperatorView::ticked(bool exchanged, TestState was, bool progressed) {
  if (exchanged) {
    // A command not taken is a refusal; only reads that bring nothing tell of silence.
    if (const std::optional<std::uint8_t> command = TickCommand(was)) {
      refusal_.sent(*command, progressed);
      if (progressed)
        silence_.exchange(true);
    } else {
      refusal_.reset();
      silence_.exchange(progressed);
    }
  }
  refresh();
}

void OperatorView::run_started() {
  step_shown_ = sequencer_.cur_test + 1;
  run_.start(board_context_.app.connected ? board_ : std::nullopt, step_shown_);
  refusal_.reset();
  grid_marks_.run_started();
  unread_steps_.clear();
  disturbance_.clear();
  stall_.clear();
  verdicts_.clear();
  findings_.clear();
  rings_->mark_suspects({});
  report_run_.reset();
  diagnosis_.clear();
  for (QLabel* label : {verdict_, details_, mark_})
    label->clear();
  refresh();
  stack_free_space();
}

void OperatorView::step_under_way(int step) {
  step_shown_ = step;
  grid_marks_.step_under_way(step);
  // A group that this step does not read would keep an earlier step's image and look active:
  // its dots go white until a step reads it again.
  if (step >= 1 && step <= kPlanSteps) {
    const TTest& plan_step = TEST_PLAN[static_cast<std::size_t>(step - 1)];
    if (plan_step.input1_mask == 0)
      PaintInputDots(inputs_, DotGroup::kInputs1, kNothingActive);
    if (plan_step.input2_mask == 0)
      PaintInputDots(inputs_, DotGroup::kInputs2, kNothingActive);
  }
}

void OperatorView::verdict(int row, bool passed, bool every_group_read) {
  run_.verdict(row, passed);
  if (passed && !every_group_read) {
    unread_steps_.insert(row);
  } else {
    unread_steps_.erase(row);
  }
  grid_marks_.verdict(row, passed);
}

void OperatorView::run_ended() {
  // A run stopped while the board refused or did not answer: its note says so, as the status
  // line did.
  stall_ = board_context_.app.connected ? stall_text() : QString();
  run_.end();
  grid_marks_.run_ended();
  show_run_result();
  refresh();
  stack_free_space();
}

void OperatorView::input_read(std::uint32_t port, std::uint32_t image) {
  // The images that the test itself reads: no exchange of its own.
  if (port == PORT_INPUTS1) {
    PaintInputDots(inputs_, DotGroup::kInputs1, image);
  } else if (port == PORT_INPUTS2) {
    PaintInputDots(inputs_, DotGroup::kInputs2, image);
  }
}

void OperatorView::outputs_switched(std::uint32_t mask, bool on) {
  run_outputs_ = on ? run_outputs_ | mask : run_outputs_ & ~mask;
  PaintOutputDots(outputs_, run_outputs_);
  // The boxes follow the dots. Silently: a box's change sends its output, and the board has
  // this state already; the poll that follows the run finds the boxes right.
  for (int slot = 1; slot <= boxes_.size(); ++slot) {
    if (QCheckBox* box = boxes_[slot]) {
      const QSignalBlocker quiet(box);
      box->setChecked((run_outputs_ & OUTPUT_BITS[static_cast<std::size_t>(slot)]) != 0);
    }
  }
}

void OperatorView::hand_switched(int output, bool on, const std::string& note) {
  // The click keeps its effect; the picture shows it, as it shows the run's own switching.
  outputs_switched(OUTPUT_BITS[static_cast<std::size_t>(output)], on);
  disturbance_ = Utf8(note);
  refresh();
}

void OperatorView::show_diagnosis(const std::map<int, bool>& verdicts,
                                  std::span<const Finding> findings) {
  diagnosis_.show(verdicts, findings);
  verdicts_ = verdicts;
  findings_.assign(findings.begin(), findings.end());
  row_selected(form_.StringGridRow());
}

void OperatorView::report_ready(std::optional<SelfTestRun> failed) {
  report_run_ = std::move(failed);
  stack_free_space();
}

void OperatorView::upload_started() {
  upload_limit_->stop();
  upload_.started(board_ ? board_->serial : std::string{});
  refresh();
  // No event loop runs until the upload is over: the line is painted at once.
  upload_line_->repaint();
}

void OperatorView::upload_finished(bool accepted, int reached) {
  upload_.finished(accepted, reached);
  if (upload_.awaiting())
    upload_limit_->start();
  refresh();
  upload_line_->repaint();
}

QString OperatorView::run_note() const {
  QStringList notes{Utf8(run_.note()), stall_};
  notes.removeAll(QString());
  return notes.join(QStringLiteral("; "));
}

void OperatorView::row_selected(int row) {
  std::vector<const QWidget*> dots;
  if (row >= 1 && row <= kPlanSteps) {
    for (const TShape* dot :
         StepDots(inputs_, outputs_, TEST_PLAN[static_cast<std::size_t>(row - 1)]))
      dots.push_back(dot);
  }
  rings_->ring(std::move(dots));
  // A failed step's suspects, from the diagnosis of the run that failed it.
  std::vector<const QWidget*> suspects;
  if (const auto verdict = verdicts_.find(row); verdict != verdicts_.end() && !verdict->second) {
    std::vector<Finding> of_step;
    for (const Finding& finding : findings_) {
      if (std::find(finding.steps.begin(), finding.steps.end(), row) != finding.steps.end())
        of_step.push_back(finding);
    }
    for (const TShape* dot : SuspectDots(inputs_, outputs_, of_step))
      suspects.push_back(dot);
  }
  rings_->mark_suspects(std::move(suspects));
}

QString OperatorView::stall_text() const {
  const QString step = QString::number(step_shown_);
  if (silence_.silent())
    return QStringLiteral("прогон приостановлен: плата не отвечает, шаг %1").arg(step);
  if (const std::optional<std::uint8_t> command = refusal_.refused()) {
    return QStringLiteral("прогон приостановлен: плата отклоняет команду «%1», шаг %2")
        .arg(CommandText(*command), step);
  }
  return {};
}

QString OperatorView::status_text() const {
  if (sequencer_.running()) {
    // The step that the form's counter and the grid show under way.
    const QString step = QString::number(step_shown_);
    if (!board_context_.app.connected) {
      if (board_context_.boot.connected)
        return QStringLiteral("прогон приостановлен: плата в загрузчике, шаг %1").arg(step);
      if (run_.paused() && run_.pauses().back().loss == LinkLoss::OtherDeviceRemoved) {
        return QStringLiteral(
                   "прогон приостановлен: отключено другое устройство, связь с платой прервана, "
                   "шаг %1")
            .arg(step);
      }
      return QStringLiteral("прогон приостановлен: плата отключена, шаг %1").arg(step);
    }
    if (const QString stalled = stall_text(); !stalled.isEmpty())
      return stalled;
    if (!disturbance_.isEmpty())
      return disturbance_;
    if (run_.other_board())
      return QStringLiteral("прогон продолжен на другой плате");
    if (run_.paused_by(LinkLoss::BoardGone))
      return QStringLiteral("прогон продолжен после отключения платы");
    if (run_.paused_by(LinkLoss::OtherDeviceRemoved))
      return QStringLiteral("прогон продолжен после отключения другого устройства");
    return {};
  }
  if (silence_.silent() && (board_context_.app.connected || board_context_.boot.connected))
    return QStringLiteral("плата не отвечает");
  return {};
}

void OperatorView::show_board_verdict() {
  switch (run_.result()) {
    case RunVerdict::Good:
      if (!unread_steps_.empty()) {
        // Every step passed, but not every input was seen: no word on the board as a whole.
        verdict_->clear();
        details_->setText(QStringLiteral("входы не прочитаны: ") + StepTexts(unread_steps_));
        break;
      }
      verdict_->setText(kVerdictGood);
      SetTextColour(*verdict_, design::kVerdictPassedColor);
      details_->setText(QStringLiteral("пройдены все %1 шага").arg(kPlanSteps));
      break;
    case RunVerdict::Reject:
      verdict_->setText(kVerdictReject);
      SetTextColour(*verdict_, design::kVerdictFailedColor);
      details_->setText(QStringLiteral("ошибки: ") + StepTexts(run_.failed_steps()));
      break;
    case RunVerdict::Unfinished:
      // Not every step was judged: no word on the board as a whole.
      verdict_->clear();
      if (run_.judged_steps() == 0) {
        details_->setText(QStringLiteral("прогон остановлен до первой проверки"));
      } else if (run_.judged_steps() == 1) {
        details_->setText(QStringLiteral("шаг %1 пройден").arg(*run_.judged().begin()));
      } else {
        details_->setText(
            QStringLiteral("пройдено шагов: %1 из %2").arg(run_.judged_steps()).arg(kPlanSteps));
      }
      break;
  }
}

void OperatorView::show_run_result() {
  if (!disturbance_.isEmpty()) {
    verdict_->setText(kVerdictDisturbed);
    SetTextColour(*verdict_, design::kVerdictDisturbedColor);
    details_->setText(disturbance_);
  } else {
    show_board_verdict();
  }
  QStringList marks;
  if (run_.paused_by(LinkLoss::BoardGone))
    marks << QStringLiteral("прерывался: плата отключалась");
  if (run_.paused_by(LinkLoss::OtherDeviceRemoved))
    marks << QStringLiteral("прерывался: отключалось другое устройство");
  if (run_.other_board()) {
    marks << (run_.other_serial() ? QStringLiteral("продолжен на другой плате")
                                  : QStringLiteral("продолжен на плате с другим путём"));
  }
  mark_->setText(marks.join(QLatin1Char('\n')));
  QStringList notes{disturbance_, run_note()};
  notes.removeAll(QString());
  const QString note = notes.join(QStringLiteral("; "));
  for (QLabel* label : {verdict_, details_, mark_})
    label->setToolTip(note);
}

void OperatorView::refresh() {
  bool moved = false;
  if (const QString text = status_text(); text != status_->text()) {
    status_->setText(text);
    moved = true;
  }
  if (moved)
    stack_free_space();

  // The picture shows the board only while its application answers.
  const bool live = board_context_.app.connected && !silence_.silent();
  for (int slot = 1; slot <= inputs_.size(); ++slot) {
    if (TShape* dot = inputs_[slot])
      dot->set_dimmed(!live);
  }
  for (int slot = 1; slot <= outputs_.size(); ++slot) {
    if (TShape* dot = outputs_[slot])
      dot->set_dimmed(!live);
  }

  if (!upload_.awaiting())
    upload_limit_->stop();
  const QString upload = Utf8(upload_.text());
  if (upload != upload_line_->text()) {
    upload_line_->setText(upload);
    upload_line_->setVisible(!upload.isEmpty());
    const bool written = upload_.stage() == UploadOutcome::Stage::Written;
    SetTextColour(*upload_line_, upload_.failed() || upload_.timed_out()
                                     ? design::kVerdictFailedColor
                                 : written ? design::kVerdictPassedColor
                                           : form_.palette().color(QPalette::WindowText));
  }
}

void OperatorView::stack_free_space() {
  const int left = free_space_.left();
  const int width = free_space_.width();
  int top = free_space_.top();
  for (QLabel* label : {verdict_, details_, mark_, status_}) {
    if (label->text().isEmpty()) {
      // Out of the way: an empty rectangle meets nothing.
      label->setGeometry(left, top, width, 0);
      label->hide();
      continue;
    }
    const int height =
        label->wordWrap() ? label->heightForWidth(width) : label->sizeHint().height();
    label->setGeometry(left, top, width, height);
    label->show();
    top += height + kStackGap;
  }
  if (report_run_) {
    const int height = report_->heightForWidth(width) > 0 ? report_->heightForWidth(width)
                                                          : report_->sizeHint().height();
    report_->setGeometry(left, top, width, height);
    report_->show();
    top += height + kStackGap;
  } else {
    report_->setGeometry(left, top, width, 0);
    report_->hide();
  }
  // The summary keeps at least a line, even where the texts above have filled the space.
  const int line = diagnosis_.summary()->fontMetrics().lineSpacing();
  top = std::min(top, free_space_.bottom() + 1 - line);
  diagnosis_.place(QRect(left, top, width, free_space_.bottom() + 1 - top));
}
