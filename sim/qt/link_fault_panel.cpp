/*
 * Puts faults on the link of one board and passes each change straight on: a refused command,
 * replies without a marker and silence go to the board, the delay to the platform. Refresh reads
 * back only the silence. The refused command is remembered in refused_, because choosing another
 * one has to withdraw it first.
 */
#include "sim/qt/link_fault_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <array>
#include <chrono>

namespace {

constexpr int kMaxTransferDelayMs = 5;
constexpr int kMaxMarkerReads = 100;
// One more than the reader forgives, so that the next read fails and the window notices.
constexpr int kDefaultMarkerReads = kMarkedMissBudget + 1;

struct CommandName {
  std::uint8_t code;
  const char* name;
};

// The order fixes the combo box entries: the command at index i becomes entry i + 1, and
// refuse_command maps it back by the same rule.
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

}  // namespace

LinkFaultPanel::LinkFaultPanel(EmulatedHidPlatform& platform,
                               EmulatedHidPlatform::DeviceId board_id, QWidget* parent)
    : QGroupBox(QStringLiteral("Связь"), parent), platform_(platform), board_id_(board_id) {
  refused_command_ = new QComboBox;
  refused_command_->setObjectName(QStringLiteral("refused_command"));
  refused_command_->addItem(QStringLiteral("нет"));
  for (const CommandName& command : kCommandNames) {
    refused_command_->addItem(
        QStringLiteral("%1 — %2").arg(command.code).arg(QString::fromUtf8(command.name)));
  }
  // The activated signal comes only from the user's choice, not from code that sets the index. It
  // also comes when the same entry is chosen again, which withdraws the refusal and sets it anew.
  connect(refused_command_, &QComboBox::activated, this, &LinkFaultPanel::refuse_command);

  marker_reads_ = new QSpinBox;
  marker_reads_->setObjectName(QStringLiteral("marker_reads"));
  marker_reads_->setRange(1, kMaxMarkerReads);
  marker_reads_->setValue(kDefaultMarkerReads);
  marker_reads_->setToolTip(
      QStringLiteral("Столько следующих ответов уйдут без маркера; больше %1 подряд — отказ чтения")
          .arg(kMarkedMissBudget));
  auto* drop_markers = new QPushButton(QStringLiteral("Применить"));
  drop_markers->setObjectName(QStringLiteral("drop_markers"));
  // The count is read at the press, so turning the spin box alone changes nothing on the board.
  connect(drop_markers, &QPushButton::clicked, this,
          [this] { board().drop_reply_marker(marker_reads_->value()); });
  auto* markers = new QHBoxLayout;
  markers->addWidget(marker_reads_);
  markers->addWidget(drop_markers);
  markers->addStretch();

  silent_ = new QCheckBox(QStringLiteral("Плата не отвечает"));
  silent_->setObjectName(QStringLiteral("silent"));
  // The toggled signal reports changes made by code as well as clicks, which is why refresh blocks
  // it before setting the box.
  connect(silent_, &QCheckBox::toggled, this, [this](bool on) { board().set_silent(on); });

  transfer_delay_ = new QSpinBox;
  transfer_delay_->setObjectName(QStringLiteral("transfer_delay"));
  transfer_delay_->setRange(0, kMaxTransferDelayMs);
  transfer_delay_->setSuffix(QStringLiteral(" мс"));
  transfer_delay_->setToolTip(QStringLiteral("Настоящая плата тратит около 1 мс на передачу"));
  // Connected after the range is set, so the platform's delay stays as it was until this value
  // first changes.
  connect(transfer_delay_, &QSpinBox::valueChanged, this,
          [this](int ms) { platform_.set_transfer_delay(std::chrono::milliseconds(ms)); });

  auto* layout = new QFormLayout;
  layout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  layout->addRow(QStringLiteral("Отказ в команде:"), refused_command_);
  layout->addRow(QStringLiteral("Ответов без маркера:"), markers);
  layout->addRow(QStringLiteral("Задержка передачи:"), transfer_delay_);
  layout->addRow(silent_);
  setLayout(layout);
}

void LinkFaultPanel::refresh() {
  // Set elsewhere too (the board's faults cleared, a test): shown, not applied again.
  const QSignalBlocker silent_block(silent_);
  silent_->setChecked(board().silent());
}

// Keeps at most one refusal from this panel in force. Choosing entry 3 after entry 1 withdraws
// kCommandNames[0], then refuses kCommandNames[2]; choosing entry 0 withdraws and leaves refused_
// empty.
void LinkFaultPanel::refuse_command(int choice) {
  if (refused_)
    board().refuse_command(*refused_, false);
  refused_.reset();
  // Entry 0 is "none"; the commands follow in table order.
  if (choice >= 1 && choice <= static_cast<int>(kCommandNames.size())) {
    refused_ = kCommandNames[choice - 1].code;
    board().refuse_command(*refused_, true);
  }
}
