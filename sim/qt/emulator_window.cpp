/*
 * Stacks the board, version, harness, link and counter controls in one column and keeps them level
 * with the emulator by polling: a timer calls refresh, and board_changed calls it at once. Edits
 * travel the other way, from a finished version field through apply_version to the board. Refresh
 * passes over a version field that has focus, so polling and typing do not collide.
 */
#include "sim/qt/emulator_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <array>

#include "device/version_word.h"
#include "sim/qt/board_panel.h"
#include "sim/qt/counter_row.h"
#include "sim/qt/harness_fault_panel.h"
#include "sim/qt/link_fault_panel.h"

namespace {

constexpr int kRefreshIntervalMs = 200;
// Space between this window and the one it is placed beside.
constexpr int kWindowGap = 8;

// A version edit is as wide as the widest version.
constexpr const char* kWidestVersion = "255.255.255";
constexpr int kVersionEditPadding = 16;

// Accepts what ParseVersion takes; digits and points on the way there are intermediate.
class VersionValidator final : public QValidator {
 public:
  using QValidator::QValidator;

  // ParseVersion decides what is acceptable here and in apply_version, so the two agree on what a
  // version is. Empty text passes the all_of test, which lets a field be cleared before a new
  // version is typed; a letter makes the input invalid and the edit refuses it.
  State validate(QString& input, int& /*pos*/) const override {
    if (ParseVersion(input.toStdString()))
      return Acceptable;
    const bool plausible =
        std::ranges::all_of(input, [](QChar c) { return c.isDigit() || c == u'.'; });
    return plausible ? Intermediate : Invalid;
  }
};

QGroupBox* Group(const QString& title, QLayout* layout) {
  auto* group = new QGroupBox(title);
  group->setLayout(layout);
  return group;
}

}  // namespace

EmulatorWindow::EmulatorWindow(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board,
                               QWidget* parent)
    : QWidget(parent), platform_(platform), board_id_(board) {
  setObjectName(QStringLiteral("EmulatorWindow"));
  setWindowTitle(QStringLiteral("Эмулятор платы"));
  setAttribute(Qt::WA_QuitOnClose, false);

  board_panel_ = new BoardPanel(platform_, board_id_);
  connect(board_panel_, &BoardPanel::board_changed, this, &EmulatorWindow::refresh);
  link_panel_ = new LinkFaultPanel(platform_, board_id_);
  counters_ = new CounterRow(platform_, board_id_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(board_panel_);
  layout->addWidget(build_version_group());
  layout->addWidget(new HarnessFaultPanel(platform_.board(board_id_).harness()));
  layout->addWidget(link_panel_);
  layout->addWidget(counters_);
  layout->addStretch();

  refresh_timer_ = new QTimer(this);
  refresh_timer_->setInterval(kRefreshIntervalMs);
  connect(refresh_timer_, &QTimer::timeout, this, &EmulatorWindow::refresh);
  refresh_timer_->start();
  // Fills the fields now rather than one interval later. It has to come last, because refresh uses
  // the panels and the three edits made above.
  refresh();
}

QWidget* EmulatorWindow::build_version_group() {
  auto* layout = new QGridLayout;
  struct VersionField {
    // A reference to the window's own pointer: assigning through it in the loop sets app_version_
    // and the other two members, even though the array is const.
    QLineEdit*& edit;
    const char* name;
    const char* caption;
    const char* tip;
  };
  const std::array fields{
      VersionField{app_version_, "app_version", "Приложение", "Версия прошивки платы"},
      VersionField{bootloader_version_, "bootloader_version", "Загрузчик",
                   "Версия загрузчика (видна, пока работает загрузчик)"},
      VersionField{update_version_, "update_version", "После прошивки",
                   "Версия, которую ставит законченная прошивка"},
  };
  for (int column = 0; column < static_cast<int>(fields.size()); ++column) {
    const VersionField& field = fields[column];
    field.edit = new QLineEdit;
    field.edit->setObjectName(QString::fromLatin1(field.name));
    field.edit->setValidator(new VersionValidator(field.edit));
    field.edit->setToolTip(QString::fromUtf8(field.tip));
    field.edit->setMaximumWidth(field.edit->fontMetrics().horizontalAdvance(kWidestVersion) +
                                kVersionEditPadding);
    // The lambda needs its own copy of the pointer, since the fields array is gone by the time the
    // signal arrives.
    QLineEdit* edit = field.edit;
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { apply_version(edit); });
    auto* caption = new QLabel(QString::fromUtf8(field.caption));
    caption->setBuddy(edit);
    layout->addWidget(caption, 0, column);
    layout->addWidget(edit, 1, column, Qt::AlignLeft);
  }
  // The empty column after the last field takes the spare width, which keeps the fields together
  // on the left.
  layout->setColumnStretch(static_cast<int>(fields.size()), 1);
  return Group(QStringLiteral("Версии (a.b.c, Enter — применить)"), layout);
}

void EmulatorWindow::place_beside(const QWidget& other) {
  // The size must be settled before it is measured below, as it decides which side has room.
  adjustSize();
  const QRect beside = other.frameGeometry();
  const QScreen* screen = other.screen();
  // Without a screen the other window's frame stands in for the area; neither side fits then, and
  // x stays at that frame's left edge.
  const QRect area = screen != nullptr ? screen->availableGeometry() : beside;
  const QSize size = frameGeometry().size();
  int x = area.left();
  if (beside.left() - kWindowGap - size.width() >= area.left()) {
    x = beside.left() - kWindowGap - size.width();
  } else if (beside.right() + kWindowGap + size.width() <= area.right()) {
    // QRect::right() is the last column inside the frame, hence the extra 1. With a frame from 300
    // to 1099, a width of 400 and an area from 0 to 1919, the left side would need 300 - 8 - 400 =
    // -108 and fails; the right side ends at 1507 and fits, so x is 1108.
    x = beside.right() + 1 + kWindowGap;
  }
  // The max keeps the upper bound from falling below the lower one, which std::clamp requires,
  // when the window is taller than the area; the window then starts at the area's top.
  const int lowest_top = std::max(area.top(), area.bottom() + 1 - size.height());
  move(x, std::clamp(beside.top(), area.top(), lowest_top));
}

void EmulatorWindow::refresh() {
  BoardEmulator& emulator = board();
  board_panel_->refresh();
  link_panel_->refresh();
  const std::array versions{std::pair{app_version_, emulator.app_version()},
                            std::pair{bootloader_version_, emulator.bootloader_version()},
                            std::pair{update_version_, emulator.update_version()}};
  for (const auto& [edit, version] : versions) {
    // Never under the user's fingers.
    if (edit->hasFocus())
      continue;
    const QString text = QString::fromStdString(PlainVersionText(version));
    // Setting the same text again would still reset the cursor, selection and undo history, so an
    // unchanged field is left alone.
    if (edit->text() != text)
      edit->setText(text);
  }

  counters_->refresh();
}

std::optional<EmulatedHidPlatform::DeviceId> EmulatorWindow::decoy() const {
  return board_panel_->decoy();
}

// Tells the three edits apart by pointer; the last branch stands for update_version_, the only
// other edit connected here. Text that does not parse leaves the board unchanged.
void EmulatorWindow::apply_version(QLineEdit* edit) {
  const std::optional<std::uint32_t> version = ParseVersion(edit->text().toStdString());
  if (!version)
    return;
  if (edit == app_version_) {
    board().set_app_version(*version);
  } else if (edit == bootloader_version_) {
    board().set_bootloader_version(*version);
  } else {
    board().set_update_version(*version);
  }
  // Refresh skips this field while it keeps the focus after Enter, so the plain form of the
  // version is written here.
  edit->setText(QString::fromStdString(PlainVersionText(*version)));
}
