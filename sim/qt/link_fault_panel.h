// The emulator window's link panel: faults of the board's USB link, a refused command, replies
// without the marker, silence, and a delay on every transfer.
#pragma once

#include <QGroupBox>
#include <cstdint>
#include <optional>

#include "sim/emulated_hid_platform.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

class LinkFaultPanel : public QGroupBox {
  Q_OBJECT

 public:
  // Acts on board `board_id` of `platform`; both must outlive the panel.
  LinkFaultPanel(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board_id,
                 QWidget* parent = nullptr);

  // Reads whether the board is silent into the panel.
  void refresh();

 private:
  void refuse_command(int choice);

  BoardEmulator& board() { return platform_.board(board_id_); }

  EmulatedHidPlatform& platform_;
  const EmulatedHidPlatform::DeviceId board_id_;
  std::optional<std::uint8_t> refused_;

  QComboBox* refused_command_ = nullptr;
  QSpinBox* marker_reads_ = nullptr;
  QCheckBox* silent_ = nullptr;
  QSpinBox* transfer_delay_ = nullptr;
};
