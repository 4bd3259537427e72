/*
 * Builds one row of two captioned numbers and rewrites both from the platform whenever refresh is
 * called. Nothing here polls, so both labels stay blank until the owner's first refresh.
 */
#include "sim/qt/counter_row.h"

#include <QHBoxLayout>
#include <QLabel>

#include "sim/qt/emulator_text.h"

namespace {

constexpr int kCounterSpacing = 16;

}  // namespace

CounterRow::CounterRow(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board_id,
                       QWidget* parent)
    : QWidget(parent), platform_(platform), board_id_(board_id) {
  transfer_count_ = new QLabel;
  transfer_count_->setObjectName(QStringLiteral("transfer_count"));
  bootloader_bytes_ = new QLabel;
  bootloader_bytes_->setObjectName(QStringLiteral("bootloader_bytes"));
  auto* layout = new QHBoxLayout;
  // A row of the window's own layout, not a box of its own.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Передач:")));
  layout->addWidget(transfer_count_);
  layout->addSpacing(kCounterSpacing);
  layout->addWidget(new QLabel(QStringLiteral("Загрузчик принял:")));
  layout->addWidget(bootloader_bytes_);
  layout->addStretch();
  setLayout(layout);
}

void CounterRow::refresh() {
  // The transfer count is asked of the platform as a whole, while the byte count is asked of the
  // one board, looked up by its id at each refresh.
  transfer_count_->setText(CountText(platform_.transfer_count()));
  bootloader_bytes_->setText(CountText(platform_.board(board_id_).bootloader_bytes_received()) +
                             QStringLiteral(" байт"));
}
