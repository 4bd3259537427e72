// A bound emulated HID platform and fresh device records, as the window sets them up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "device/tv7r45_device.h"
#include "sim/emulated_hid_platform.h"

class EmulatedBoardTest : public ::testing::Test {
 protected:
  EmulatedBoardTest() {
    app_dev = {false, kBoardVendorId, kBoardProductId, 0, 0, 0};
    boot_dev = {false, kBoardVendorId, kBoardProductId, DEVCODE_BOOT, 0, 0};
    hid.record_transfers(true);
  }
  ~EmulatedBoardTest() override { CloseDevice(handle); }

  // Command reports with this code that the platform saw, accepted or not.
  int commands_sent(std::uint8_t cmd) const {
    return static_cast<int>(
        std::count_if(hid.transfers().begin(), hid.transfers().end(), [cmd](const auto& t) {
          return t.kind == EmulatedHidPlatform::Transfer::Kind::Set &&
                 t.report[kMarkerOffset] == kCommandMarker && t.report[kCmdOffset] == cmd;
        }));
  }
  int commands_sent() const {
    return static_cast<int>(std::count_if(
        hid.transfers().begin(), hid.transfers().end(),
        [](const auto& t) { return t.kind == EmulatedHidPlatform::Transfer::Kind::Set; }));
  }

  EmulatedHidPlatform hid;
  ScopedHidBinding binding{hid};
  THandle handle = INVALID_HANDLE_VALUE;
};
