// The emulator's control window: a technician's bench for the emulated board. Every control acts
// on the emulator only; the main window hears of a change through the watcher and the protocol,
// as it would of a real board.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "emulated_hid_platform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QSpinBox;
class QStackedWidget;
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
  std::optional<EmulatedHidPlatform::DeviceId> decoy() const { return decoy_; }

 private:
  QWidget* build_board_group();
  QWidget* build_version_group();
  QWidget* build_harness_group();
  QWidget* build_link_group();
  QLayout* build_counters();

  void set_board_plugged(bool plugged);
  void set_decoy_plugged(bool plugged);
  void start_firmware(int choice);
  void apply_version(QLineEdit* edit);
  void harness_item_changed(QListWidgetItem* item);
  // The harness fault lists, in the order the random fault draws its kind from.
  std::array<QListWidget*, 5> harness_lists() const {
    return {broken_lines_, shorted_inputs_, dead_outputs_, stuck_outputs_, cross_wires_};
  }
  void apply_random_fault();
  void clear_harness_faults();
  void refuse_command(int choice);

  BoardEmulator& board() { return platform_.board(board_id_); }

  EmulatedHidPlatform& platform_;
  const EmulatedHidPlatform::DeviceId board_id_;
  std::optional<EmulatedHidPlatform::DeviceId> decoy_;
  std::optional<std::uint8_t> refused_;
  std::mt19937 random_;

  QCheckBox* board_plugged_ = nullptr;
  QCheckBox* decoy_plugged_ = nullptr;
  QComboBox* firmware_ = nullptr;
  QLabel* board_state_ = nullptr;
  QLineEdit* app_version_ = nullptr;
  QLineEdit* bootloader_version_ = nullptr;
  QLineEdit* update_version_ = nullptr;
  QListWidget* broken_lines_ = nullptr;
  QListWidget* shorted_inputs_ = nullptr;
  QListWidget* cross_wires_ = nullptr;
  QListWidget* dead_outputs_ = nullptr;
  QListWidget* stuck_outputs_ = nullptr;
  QComboBox* harness_kind_ = nullptr;
  QStackedWidget* harness_pages_ = nullptr;
  QLabel* fault_report_ = nullptr;
  QComboBox* refused_command_ = nullptr;
  QSpinBox* marker_reads_ = nullptr;
  QCheckBox* silent_ = nullptr;
  QSpinBox* transfer_delay_ = nullptr;
  QLabel* transfer_count_ = nullptr;
  QLabel* bootloader_bytes_ = nullptr;
  QTimer* refresh_timer_ = nullptr;
};
