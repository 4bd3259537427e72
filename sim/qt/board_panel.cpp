/*
 * Shows one emulated board and lets the user plug it, restart it into another firmware and plug a
 * decoy beside it. User actions go from the widgets through the private slots to the platform or
 * the board, and board actions then emit board_changed. The other direction is refresh(), which
 * reads the emulator and sets the widgets with their signals blocked, so that showing a state does
 * not act on the board. The constructor reads no state, so the panel needs a refresh() before it
 * shows the board's.
 */
#include "sim/qt/board_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "sim/qt/emulator_text.h"

namespace {

constexpr int kUsbIdDigits = 4;

// The decoy: a plain USB mouse, which every desk has beside the board.
constexpr std::uint16_t kDecoyVendorId = 0x046D;
constexpr std::uint16_t kDecoyProductId = 0xC077;

struct FirmwareChoice {
  FirmwareKind kind;
  const char* name;
};

// The row order is also the item order of the combo box: refresh() and start_firmware() use the
// same index for both.
constexpr std::array kFirmwareChoices{
    FirmwareChoice{FirmwareKind::MarkedApplication, "Приложение с маркером"},
    FirmwareChoice{FirmwareKind::UnmarkedApplication, "Приложение без маркера"},
    FirmwareChoice{FirmwareKind::Bootloader, "Загрузчик"},
};

// A kind without a row gives the table's size as index, which start_firmware() ignores.
int FirmwareIndex(FirmwareKind kind) {
  return static_cast<int>(std::ranges::find(kFirmwareChoices, kind, &FirmwareChoice::kind) -
                          kFirmwareChoices.begin());
}

// Pads to four digits: 0x046D becomes "46d", then "046d", then "046D".
QString UsbId(std::uint16_t id) {
  return QString::number(id, 16).rightJustified(kUsbIdDigits, u'0').toUpper();
}

}  // namespace

BoardPanel::BoardPanel(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board_id,
                       QWidget* parent)
    : QGroupBox(QStringLiteral("Плата"), parent), platform_(platform), board_id_(board_id) {
  board_plugged_ = new QCheckBox(QStringLiteral("Плата подключена"));
  board_plugged_->setObjectName(QStringLiteral("board_plugged"));
  // toggled also fires when code changes the box, which is why refresh() blocks it.
  connect(board_plugged_, &QCheckBox::toggled, this, &BoardPanel::set_board_plugged);

  decoy_plugged_ = new QCheckBox(
      QStringLiteral("Мышь %1:%2").arg(UsbId(kDecoyVendorId), UsbId(kDecoyProductId)));
  decoy_plugged_->setObjectName(QStringLiteral("decoy_plugged"));
  decoy_plugged_->setToolTip(
      QStringLiteral("Постороннее HID-устройство: программа должна его не замечать"));
  connect(decoy_plugged_, &QCheckBox::toggled, this, &BoardPanel::set_decoy_plugged);

  firmware_ = new QComboBox;
  firmware_->setObjectName(QStringLiteral("firmware"));
  for (const FirmwareChoice& choice : kFirmwareChoices) {
    firmware_->addItem(QString::fromUtf8(choice.name));
  }
  firmware_->setToolTip(QStringLiteral("Выбор перезапускает плату в эту прошивку"));
  // activated fires only on the user's choice, and also when the current item is picked again, so
  // picking the running firmware restarts the board.
  connect(firmware_, &QComboBox::activated, this, &BoardPanel::start_firmware);

  auto* to_bootloader = new QPushButton(QStringLiteral("В загрузчик"));
  to_bootloader->setObjectName(QStringLiteral("restart_bootloader"));
  to_bootloader->setToolTip(QStringLiteral("Перезапустить плату в загрузчик"));
  // Takes the same path as the combo box, so the button emits board_changed as well.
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
  // The widgets were created without a parent; setting the layout makes the panel their parent and
  // thus their owner.
  setLayout(layout);
}

void BoardPanel::refresh() {
  BoardEmulator& emulator = board();
  const bool plugged = platform_.is_plugged(board_id_);
  {
    // The emulator itself changes these: an upload restarts the board into a new application.
    const QSignalBlocker plug_block(board_plugged_);
    // Unblocked, a changed check mark would call set_board_plugged(), which would plug or unplug
    // the board again and emit board_changed. The blockers end with this scope, so the user's next
    // click works as usual.
    board_plugged_->setChecked(plugged);
    const QSignalBlocker firmware_block(firmware_);
    firmware_->setCurrentIndex(FirmwareIndex(emulator.kind()));
  }

  // The firmware is in the combo box above; this line says what it is doing.
  QString state;
  if (emulator.kind() == FirmwareKind::Bootloader) {
    state = emulator.upload_in_progress() ? QStringLiteral("приём образа, осталось %1 байт")
                                                .arg(CountText(emulator.upload_remaining()))
                                          : QStringLiteral("ждёт образ");
  } else {
    state = (emulator.in_test_mode() ? QStringLiteral("режим проверки")
                                     : QStringLiteral("рабочий режим")) +
            QStringLiteral(", выходы ") + HexText(emulator.outputs());
  }
  // Added to either state, since the emulator's state is read and shown even while the board is
  // unplugged.
  if (!plugged)
    state += QStringLiteral(" (отключена)");
  board_state_->setText(QStringLiteral("Сейчас: ") + state);
}

void BoardPanel::set_board_plugged(bool plugged) {
  if (plugged) {
    platform_.plug(board_id_);
  } else {
    platform_.unplug(board_id_);
  }
  // Emitted after the platform has changed, so a listener that calls refresh() reads the new
  // state.
  emit board_changed();
}

void BoardPanel::set_decoy_plugged(bool plugged) {
  // The decoy is created on the first toggle, already in the wanted plug state, hence the early
  // return. Later toggles reuse its id, so there is at most one decoy. No signal is emitted, as
  // the board has not changed.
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

void BoardPanel::start_firmware(int choice) {
  // Rejects -1, which a combo box uses for no selection, and anything past the table before it is
  // used as an index.
  if (choice < 0 || choice >= static_cast<int>(kFirmwareChoices.size()))
    return;
  board().restart(kFirmwareChoices[choice].kind);
  emit board_changed();
}
