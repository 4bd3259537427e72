// The emulator window's counters: the feature transfers so far, and the image bytes the
// bootloader has taken.
#pragma once

#include <QWidget>

#include "sim/emulated_hid_platform.h"

class QLabel;

class CounterRow : public QWidget {
  Q_OBJECT

 public:
  // Counts for board `board_id` of `platform`; both must outlive the row.
  CounterRow(EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId board_id,
             QWidget* parent = nullptr);

  // Reads the counters into the row.
  void refresh();

 private:
  EmulatedHidPlatform& platform_;
  const EmulatedHidPlatform::DeviceId board_id_;

  QLabel* transfer_count_ = nullptr;
  QLabel* bootloader_bytes_ = nullptr;
};
