// The emulator window's board panel: the board and a decoy device plugged in or out, the firmware
// the board runs, and what it is doing.
#pragma once

#include <QGroupBox>
#include <optional>

#include "sim/emulated_hid_platform.h"

class QCheckBox;
class QComboBox;
class QLabel;

class BoardPanel : public QGroupBox {
  Q_OBJECT

 public:
  // Acts on board `board_id` of `platform`; both must outlive the panel.
  BoardPanel(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board_id,
             QWidget* parent = nullptr);

  // Reads the plug, the firmware and the board's state into the panel.
  void refresh();

  // The decoy device, from its first plug on.
  std::optional<EmulatedHidPlatform::DeviceId> decoy() const { return decoy_; }

 signals:
  // The board was plugged, unplugged or restarted from this panel.
  void board_changed();

 private:
  void set_board_plugged(bool plugged);
  void set_decoy_plugged(bool plugged);
  void start_firmware(int choice);

  BoardEmulator& board() { return platform_.board(board_id_); }

  EmulatedHidPlatform& platform_;
  const EmulatedHidPlatform::DeviceId board_id_;
  std::optional<EmulatedHidPlatform::DeviceId> decoy_;

  QCheckBox* board_plugged_ = nullptr;
  QCheckBox* decoy_plugged_ = nullptr;
  QComboBox* firmware_ = nullptr;
  QLabel* board_state_ = nullptr;
};
