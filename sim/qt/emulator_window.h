// The emulator's control window: a technician's bench for the emulated board. Every control acts
// on the emulator only; the main window hears of a change through the watcher and the protocol,
// as it would of a real board.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "sim/emulated_hid_platform.h"

class BoardPanel;
class CounterRow;
class LinkFaultPanel;
class QLineEdit;
class QTimer;

class EmulatorWindow : public QWidget {
  Q_OBJECT

 public:
  // Controls board `board` of `platform`; both must outlive the window. The window does not keep
  // the program running on its own: closing the main window ends it.
  EmulatorWindow(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board,
                 QWidget* parent = nullptr);

  // Moves the window next to `other` on its screen: to its left when there is room, otherwise
  // to its right, otherwise to the screen's left edge.
  void place_beside(const QWidget& other);

  // Reads the emulator's state and counters into the window; the refresh timer calls it.
  void refresh();

  // The decoy device, from its first plug on.
  std::optional<EmulatedHidPlatform::DeviceId> decoy() const;

 private:
  QWidget* build_version_group();
  void apply_version(QLineEdit* edit);

  BoardEmulator& board() { return platform_.board(board_id_); }

  EmulatedHidPlatform& platform_;
  const EmulatedHidPlatform::DeviceId board_id_;

  BoardPanel* board_panel_ = nullptr;
  LinkFaultPanel* link_panel_ = nullptr;
  CounterRow* counters_ = nullptr;
  QLineEdit* app_version_ = nullptr;
  QLineEdit* bootloader_version_ = nullptr;
  QLineEdit* update_version_ = nullptr;
  QTimer* refresh_timer_ = nullptr;
};
