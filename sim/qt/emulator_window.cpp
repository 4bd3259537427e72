#include "emulator_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "version_word.h"

namespace {

constexpr int kRefreshIntervalMs = 200;
constexpr int kMaxTransferDelayMs = 5;
constexpr int kMaxMarkerReads = 100;
// One more than the reader forgives, so that the next read fails and the window notices.
constexpr int kDefaultMarkerReads = kMarkedMissBudget + 1;
// Space between this window and the one it is placed beside.
constexpr int kWindowGap = 8;
constexpr int kHexDigits = 8;
constexpr int kUsbIdDigits = 4;
constexpr int kPortBits = 32;
constexpr int kListRows = 5;
constexpr int kCounterSpacing = 16;

// The decoy: a plain USB mouse, which every desk has beside the board.
constexpr std::uint16_t kDecoyVendorId = 0x046D;
constexpr std::uint16_t kDecoyProductId = 0xC077;

// A version edit is as wide as the widest version.
constexpr const char* kWidestVersion = "255.255.255";
constexpr int kVersionEditPadding = 16;

struct FirmwareChoice {
  FirmwareKind kind;
  const char* name;
};

constexpr std::array kFirmwareChoices{
    FirmwareChoice{FirmwareKind::MarkedApplication, "Приложение с маркером"},
    FirmwareChoice{FirmwareKind::UnmarkedApplication, "Приложение без маркера"},
    FirmwareChoice{FirmwareKind::Bootloader, "Загрузчик"},
};

struct CommandName {
  std::uint8_t code;
  const char* name;
};

constexpr std::array kCommandNames{
    CommandName{CMD_IDENTIFY, "опознание"},
    CommandName{CMD_GET_VERSION, "версия"},
    CommandName{CMD_BEGIN_UPDATE, "начало прошивки"},
    CommandName{CMD_GET_APP_VERSION, "версия приложения"},
    CommandName{CMD_PORT_SET, "включить выходы"},
    CommandName{CMD_PORT_READ, "чтение порта"},
    CommandName{CMD_PORT_CLEAR, "выключить выходы"},
    CommandName{CMD_SET_MODE, "смена режима"},
    CommandName{CMD_GET_STATE, "состояние"},
};

constexpr std::array kInputGroups{InputGroup::Inputs1, InputGroup::Inputs2};

// Where a harness list item keeps what it stands for.
constexpr int kLineRole = Qt::UserRole;
constexpr int kGroupRole = Qt::UserRole;
constexpr int kBitRole = Qt::UserRole + 1;
constexpr int kStepRole = Qt::UserRole + 2;
constexpr int kOutputRole = Qt::UserRole;

int FirmwareIndex(FirmwareKind kind) {
  return static_cast<int>(std::ranges::find(kFirmwareChoices, kind, &FirmwareChoice::kind) -
                          kFirmwareChoices.begin());
}

QString Hex(std::uint32_t value) {
  return QStringLiteral("0x") +
         QString::number(value, 16).rightJustified(kHexDigits, u'0').toUpper();
}

QString UsbId(std::uint16_t id) {
  return QString::number(id, 16).rightJustified(kUsbIdDigits, u'0').toUpper();
}

QString Number(std::uint64_t value) {
  return QLocale(QLocale::Russian).toString(static_cast<qulonglong>(value));
}

QString LineText(std::size_t index) {
  const HarnessLine& line = LoopbackHarness::lines()[index];
  return QStringLiteral("Шаг %1: %2 → вход %3.%4")
      .arg(line.step)
      .arg(Hex(line.output_mask))
      .arg(static_cast<int>(line.group))
      .arg(line.input_bit);
}

QString InputText(InputGroup group, int bit) {
  return QStringLiteral("Вход %1.%2").arg(static_cast<int>(group)).arg(bit);
}

QString CrossText(int step, InputGroup group, int bit) {
  return QStringLiteral("Шаг %1 → вход %2.%3").arg(step).arg(static_cast<int>(group)).arg(bit);
}

QListWidgetItem* CheckableItem(const QString& text, QListWidget* list) {
  auto* item = new QListWidgetItem(text, list);
  item->setCheckState(Qt::Unchecked);
  return item;
}

// Accepts what ParseVersion takes; digits and points on the way there are intermediate.
class VersionValidator final : public QValidator {
 public:
  using QValidator::QValidator;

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
    : QWidget(parent), platform_(platform), board_id_(board), random_(std::random_device{}()) {
  setObjectName(QStringLiteral("EmulatorWindow"));
  setWindowTitle(QStringLiteral("Эмулятор платы"));
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(build_board_group());
  layout->addWidget(build_version_group());
  layout->addWidget(build_harness_group());
  layout->addWidget(build_link_group());
  layout->addLayout(build_counters());
  layout->addStretch();

  refresh_timer_ = new QTimer(this);
  refresh_timer_->setInterval(kRefreshIntervalMs);
  connect(refresh_timer_, &QTimer::timeout, this, &EmulatorWindow::refresh);
  refresh_timer_->start();
  refresh();
}

QWidget* EmulatorWindow::build_board_group() {
  board_plugged_ = new QCheckBox(QStringLiteral("Плата подключена"));
  board_plugged_->setObjectName(QStringLiteral("board_plugged"));
  connect(board_plugged_, &QCheckBox::toggled, this, &EmulatorWindow::set_board_plugged);

  decoy_plugged_ = new QCheckBox(
      QStringLiteral("Мышь %1:%2").arg(UsbId(kDecoyVendorId), UsbId(kDecoyProductId)));
  decoy_plugged_->setObjectName(QStringLiteral("decoy_plugged"));
  decoy_plugged_->setToolTip(
      QStringLiteral("Постороннее HID-устройство: программа должна его не замечать"));
  connect(decoy_plugged_, &QCheckBox::toggled, this, &EmulatorWindow::set_decoy_plugged);

  firmware_ = new QComboBox;
  firmware_->setObjectName(QStringLiteral("firmware"));
  for (const FirmwareChoice& choice : kFirmwareChoices) {
    firmware_->addItem(QString::fromUtf8(choice.name));
  }
  firmware_->setToolTip(QStringLiteral("Выбор перезапускает плату в эту прошивку"));
  connect(firmware_, &QComboBox::activated, this, &EmulatorWindow::start_firmware);

  auto* to_bootloader = new QPushButton(QStringLiteral("В загрузчик"));
  to_bootloader->setObjectName(QStringLiteral("restart_bootloader"));
  to_bootloader->setToolTip(QStringLiteral("Перезапустить плату в загрузчик"));
  connect(to_bootloader, &QPushButton::clicked, this,
          [this] { start_firmware(FirmwareIndex(FirmwareKind::Bootloader)); });

  board_state_ = new QLabel;
  board_state_->setObjectName(QStringLiteral("board_state"));
  board_state_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* plugs = new QHBoxLayout;
  plugs->addWidget(board_plugged_);
  plugs->addWidget(decoy_plugged_);
  plugs->addStretch();
  auto* firmware = new QHBoxLayout;
  firmware->addWidget(new QLabel(QStringLiteral("Прошивка:")));
  firmware->addWidget(firmware_, 1);
  firmware->addWidget(to_bootloader);
  auto* layout = new QVBoxLayout;
  layout->addLayout(plugs);
  layout->addLayout(firmware);
  layout->addWidget(board_state_);
  return Group(QStringLiteral("Плата"), layout);
}

QWidget* EmulatorWindow::build_version_group() {
  auto* layout = new QGridLayout;
  struct VersionField {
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
    QLineEdit* edit = field.edit;
    connect(edit, &QLineEdit::editingFinished, this, [this, edit] { apply_version(edit); });
    auto* caption = new QLabel(QString::fromUtf8(field.caption));
    caption->setBuddy(edit);
    layout->addWidget(caption, 0, column);
    layout->addWidget(edit, 1, column, Qt::AlignLeft);
  }
  layout->setColumnStretch(static_cast<int>(fields.size()), 1);
  return Group(QStringLiteral("Версии (a.b.c, Enter — применить)"), layout);
}

QWidget* EmulatorWindow::build_harness_group() {
  broken_lines_ = new QListWidget;
  broken_lines_->setObjectName(QStringLiteral("broken_lines"));
  for (std::size_t i = 0; i < LoopbackHarness::line_count(); ++i)
    CheckableItem(LineText(i), broken_lines_)->setData(kLineRole, static_cast<int>(i));
  shorted_inputs_ = new QListWidget;
  shorted_inputs_->setObjectName(QStringLiteral("shorted_inputs"));
  cross_wires_ = new QListWidget;
  cross_wires_->setObjectName(QStringLiteral("cross_wires"));
  for (InputGroup group : kInputGroups) {
    for (int bit = 0; bit < kPortBits; ++bit) {
      if ((InputGroupAll(group) >> bit & 1U) == 0)
        continue;
      QListWidgetItem* item = CheckableItem(InputText(group, bit), shorted_inputs_);
      item->setData(kGroupRole, static_cast<int>(group));
      item->setData(kBitRole, bit);
    }
  }
  // Every step to every input that is not its own, step by step.
  for (int step = 1; step <= static_cast<int>(kTestStepCount); ++step) {
    for (InputGroup group : kInputGroups) {
      for (int bit = 0; bit < kPortBits; ++bit) {
        if ((InputGroupAll(group) >> bit & 1U) == 0 || LoopbackHarness::find_line(step, group, bit))
          continue;
        QListWidgetItem* item = CheckableItem(CrossText(step, group, bit), cross_wires_);
        item->setData(kStepRole, step);
        item->setData(kGroupRole, static_cast<int>(group));
        item->setData(kBitRole, bit);
      }
    }
  }
  dead_outputs_ = new QListWidget;
  dead_outputs_->setObjectName(QStringLiteral("dead_outputs"));
  stuck_outputs_ = new QListWidget;
  stuck_outputs_->setObjectName(QStringLiteral("stuck_outputs"));
  for (QListWidget* list : {dead_outputs_, stuck_outputs_}) {
    for (int output = 1; output <= static_cast<int>(OUTPUT_BITS.size()); ++output)
      CheckableItem(QStringLiteral("Выход %1").arg(output), list)->setData(kOutputRole, output);
  }
  // One kind of fault at a time, chosen above its list: five lists side by side would not fit
  // beside the main window.
  harness_kind_ = new QComboBox;
  harness_kind_->setObjectName(QStringLiteral("harness_kind"));
  harness_pages_ = new QStackedWidget;
  harness_pages_->setObjectName(QStringLiteral("harness_pages"));
  struct Page {
    QListWidget* list;
    QString title;
    QString tip;
  };
  const std::array<Page, 5> pages{{
      {broken_lines_, QStringLiteral("Обрыв линии"),
       QStringLiteral("Оборван провод шага (его выходы → вход)")},
      {shorted_inputs_, QStringLiteral("Замкнут вход"),
       QStringLiteral("Вход замкнут на активный уровень")},
      {cross_wires_, QStringLiteral("Лишний провод"),
       QStringLiteral("Выходы шага включают ещё и этот вход")},
      {dead_outputs_, QStringLiteral("Выход не работает"),
       QStringLiteral("Плата переключает выход, но он ничего не включает")},
      {stuck_outputs_, QStringLiteral("Выход включён всегда"),
       QStringLiteral("Выход включает свои входы, даже выключенный")},
  }};
  for (const Page& page : pages) {
    page.list->setUniformItemSizes(true);
    page.list->setFixedHeight(page.list->sizeHintForRow(0) * kListRows +
                              2 * page.list->frameWidth());
    connect(page.list, &QListWidget::itemChanged, this, &EmulatorWindow::harness_item_changed);
    harness_kind_->addItem(page.title);
    harness_kind_->setItemData(harness_kind_->count() - 1, page.tip, Qt::ToolTipRole);
    harness_pages_->addWidget(page.list);
  }
  harness_pages_->setFixedHeight(broken_lines_->height());
  connect(harness_kind_, &QComboBox::currentIndexChanged, harness_pages_,
          &QStackedWidget::setCurrentIndex);
  auto* kind = new QHBoxLayout;
  kind->addWidget(new QLabel(QStringLiteral("Неисправность:")));
  kind->addWidget(harness_kind_);
  kind->addStretch();

  auto* random_fault = new QPushButton(QStringLiteral("Случайная неисправность"));
  random_fault->setObjectName(QStringLiteral("random_fault"));
  connect(random_fault, &QPushButton::clicked, this, &EmulatorWindow::apply_random_fault);
  auto* clear = new QPushButton(QStringLiteral("Исправить всё"));
  clear->setObjectName(QStringLiteral("clear_harness"));
  connect(clear, &QPushButton::clicked, this, &EmulatorWindow::clear_harness_faults);

  fault_report_ = new QLabel;
  fault_report_->setObjectName(QStringLiteral("fault_report"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(random_fault);
  buttons->addWidget(clear);
  buttons->addStretch();
  auto* layout = new QVBoxLayout;
  layout->addLayout(kind);
  layout->addWidget(harness_pages_);
  layout->addLayout(buttons);
  layout->addWidget(fault_report_);
  return Group(QStringLiteral("Жгут самопроверки"), layout);
}

QWidget* EmulatorWindow::build_link_group() {
  refused_command_ = new QComboBox;
  refused_command_->setObjectName(QStringLiteral("refused_command"));
  refused_command_->addItem(QStringLiteral("нет"));
  for (const CommandName& command : kCommandNames) {
    refused_command_->addItem(
        QStringLiteral("%1 — %2").arg(command.code).arg(QString::fromUtf8(command.name)));
  }
  connect(refused_command_, &QComboBox::activated, this, &EmulatorWindow::refuse_command);

  marker_reads_ = new QSpinBox;
  marker_reads_->setObjectName(QStringLiteral("marker_reads"));
  marker_reads_->setRange(1, kMaxMarkerReads);
  marker_reads_->setValue(kDefaultMarkerReads);
  marker_reads_->setToolTip(
      QStringLiteral("Столько следующих ответов уйдут без маркера; больше %1 подряд — отказ чтения")
          .arg(kMarkedMissBudget));
  auto* drop_markers = new QPushButton(QStringLiteral("Применить"));
  drop_markers->setObjectName(QStringLiteral("drop_markers"));
  connect(drop_markers, &QPushButton::clicked, this,
          [this] { board().drop_reply_marker(marker_reads_->value()); });
  auto* markers = new QHBoxLayout;
  markers->addWidget(marker_reads_);
  markers->addWidget(drop_markers);
  markers->addStretch();

  silent_ = new QCheckBox(QStringLiteral("Плата не отвечает"));
  silent_->setObjectName(QStringLiteral("silent"));
  connect(silent_, &QCheckBox::toggled, this, [this](bool on) { board().set_silent(on); });

  transfer_delay_ = new QSpinBox;
  transfer_delay_->setObjectName(QStringLiteral("transfer_delay"));
  transfer_delay_->setRange(0, kMaxTransferDelayMs);
  transfer_delay_->setSuffix(QStringLiteral(" мс"));
  transfer_delay_->setToolTip(QStringLiteral("Настоящая плата тратит около 1 мс на передачу"));
  connect(transfer_delay_, &QSpinBox::valueChanged, this,
          [this](int ms) { platform_.set_transfer_delay(std::chrono::milliseconds(ms)); });

  auto* layout = new QFormLayout;
  layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  layout->addRow(QStringLiteral("Отказ в команде:"), refused_command_);
  layout->addRow(QStringLiteral("Ответов без маркера:"), markers);
  layout->addRow(QStringLiteral("Задержка передачи:"), transfer_delay_);
  layout->addRow(silent_);
  return Group(QStringLiteral("Связь"), layout);
}

QLayout* EmulatorWindow::build_counters() {
  transfer_count_ = new QLabel;
  transfer_count_->setObjectName(QStringLiteral("transfer_count"));
  bootloader_bytes_ = new QLabel;
  bootloader_bytes_->setObjectName(QStringLiteral("bootloader_bytes"));
  auto* layout = new QHBoxLayout;
  layout->addWidget(new QLabel(QStringLiteral("Передач:")));
  layout->addWidget(transfer_count_);
  layout->addSpacing(kCounterSpacing);
  layout->addWidget(new QLabel(QStringLiteral("Загрузчик принял:")));
  layout->addWidget(bootloader_bytes_);
  layout->addStretch();
  return layout;
}

void EmulatorWindow::place_beside(const QWidget& other) {
  adjustSize();
  const QRect beside = other.frameGeometry();
  const QScreen* screen = other.screen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : beside;
  const QSize size = frameGeometry().size();
  int x = area.left();
  if (beside.left() - kWindowGap - size.width() >= area.left()) {
    x = beside.left() - kWindowGap - size.width();
  } else if (beside.right() + kWindowGap + size.width() <= area.right()) {
    x = beside.right() + 1 + kWindowGap;
  }
  const int lowest_top = std::max(area.top(), area.bottom() + 1 - size.height());
  move(x, std::clamp(beside.top(), area.top(), lowest_top));
}

void EmulatorWindow::refresh() {
  BoardEmulator& emulator = board();
  const bool plugged = platform_.is_plugged(board_id_);
  {
    // The emulator itself changes these: an upload restarts the board into a new application.
    const QSignalBlocker plug_block(board_plugged_);
    board_plugged_->setChecked(plugged);
    const QSignalBlocker firmware_block(firmware_);
    firmware_->setCurrentIndex(FirmwareIndex(emulator.kind()));
    const QSignalBlocker silent_block(silent_);
    silent_->setChecked(emulator.silent());
  }
  const std::array versions{std::pair{app_version_, emulator.app_version()},
                            std::pair{bootloader_version_, emulator.bootloader_version()},
                            std::pair{update_version_, emulator.update_version()}};
  for (const auto& [edit, version] : versions) {
    // Never under the user's fingers.
    if (edit->hasFocus())
      continue;
    const QString text = QString::fromStdString(PlainVersionText(version));
    if (edit->text() != text)
      edit->setText(text);
  }

  // The firmware is in the combo box above; this line says what it is doing.
  QString state;
  if (emulator.kind() == FirmwareKind::Bootloader) {
    state = emulator.upload_in_progress() ? QStringLiteral("приём образа, осталось %1 байт")
                                                .arg(Number(emulator.upload_remaining()))
                                          : QStringLiteral("ждёт образ");
  } else {
    state = (emulator.in_test_mode() ? QStringLiteral("режим проверки")
                                     : QStringLiteral("рабочий режим")) +
            QStringLiteral(", выходы ") + Hex(emulator.outputs());
  }
  if (!plugged)
    state += QStringLiteral(" (отключена)");
  board_state_->setText(QStringLiteral("Сейчас: ") + state);

  transfer_count_->setText(Number(platform_.transfer_count()));
  bootloader_bytes_->setText(Number(emulator.bootloader_bytes_received()) +
                             QStringLiteral(" байт"));
}

void EmulatorWindow::set_board_plugged(bool plugged) {
  if (plugged) {
    platform_.plug(board_id_);
  } else {
    platform_.unplug(board_id_);
  }
  refresh();
}

void EmulatorWindow::set_decoy_plugged(bool plugged) {
  if (!decoy_) {
    decoy_ = platform_.add_decoy(kDecoyVendorId, kDecoyProductId, plugged);
    return;
  }
  if (plugged) {
    platform_.plug(*decoy_);
  } else {
    platform_.unplug(*decoy_);
  }
}

void EmulatorWindow::start_firmware(int choice) {
  if (choice < 0 || choice >= static_cast<int>(kFirmwareChoices.size()))
    return;
  board().restart(kFirmwareChoices[choice].kind);
  refresh();
}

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
  edit->setText(QString::fromStdString(PlainVersionText(*version)));
}

void EmulatorWindow::harness_item_changed(QListWidgetItem* item) {
  const bool on = item->checkState() == Qt::Checked;
  LoopbackHarness& harness = board().harness();
  const QListWidget* list = item->listWidget();
  const auto group = static_cast<InputGroup>(item->data(kGroupRole).toInt());
  if (list == broken_lines_) {
    harness.break_line(item->data(kLineRole).toUInt(), on);
  } else if (list == shorted_inputs_) {
    harness.short_input(group, item->data(kBitRole).toInt(), on);
  } else if (list == cross_wires_) {
    harness.cross_wire(item->data(kStepRole).toInt(), group, item->data(kBitRole).toInt(), on);
  } else if (list == dead_outputs_) {
    harness.kill_output(item->data(kOutputRole).toInt(), on);
  } else if (list == stuck_outputs_) {
    harness.stick_output(item->data(kOutputRole).toInt(), on);
  }
}

void EmulatorWindow::apply_random_fault() {
  // A kind first, then a fault of that kind: the many extra wires would crowd out the rest.
  std::vector<std::vector<QListWidgetItem*>> healthy_by_kind;
  for (QListWidget* list : harness_lists()) {
    std::vector<QListWidgetItem*> healthy;
    for (int row = 0; row < list->count(); ++row) {
      if (list->item(row)->checkState() == Qt::Unchecked)
        healthy.push_back(list->item(row));
    }
    if (!healthy.empty())
      healthy_by_kind.push_back(std::move(healthy));
  }
  if (healthy_by_kind.empty()) {
    fault_report_->setText(QStringLiteral("Все неисправности уже включены"));
    return;
  }
  std::uniform_int_distribution<std::size_t> pick_kind(0, healthy_by_kind.size() - 1);
  const std::vector<QListWidgetItem*>& healthy = healthy_by_kind[pick_kind(random_)];
  std::uniform_int_distribution<std::size_t> pick(0, healthy.size() - 1);
  QListWidgetItem* item = healthy[pick(random_)];
  QListWidget* list = item->listWidget();
  item->setCheckState(Qt::Checked);
  harness_kind_->setCurrentIndex(harness_pages_->indexOf(list));
  list->scrollToItem(item);
  list->setCurrentItem(item);
  QString what;
  if (list == broken_lines_) {
    what = QStringLiteral("Включён обрыв: ");
  } else if (list == shorted_inputs_) {
    what = QStringLiteral("Включено замыкание: ");
  } else if (list == cross_wires_) {
    what = QStringLiteral("Включён лишний провод: ");
  } else if (list == dead_outputs_) {
    what = QStringLiteral("Не работает: ");
  } else {
    what = QStringLiteral("Включён всегда: ");
  }
  fault_report_->setText(what + item->text());
}

void EmulatorWindow::clear_harness_faults() {
  for (QListWidget* list : harness_lists()) {
    for (int row = 0; row < list->count(); ++row)
      list->item(row)->setCheckState(Qt::Unchecked);
  }
  fault_report_->clear();
}

void EmulatorWindow::refuse_command(int choice) {
  if (refused_)
    board().refuse_command(*refused_, false);
  refused_.reset();
  // Entry 0 is "none"; the commands follow in table order.
  if (choice >= 1 && choice <= static_cast<int>(kCommandNames.size())) {
    refused_ = kCommandNames[choice - 1].code;
    board().refuse_command(*refused_, true);
  }
}
