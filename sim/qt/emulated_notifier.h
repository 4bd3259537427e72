// Device notifications from the emulated HID platform, delivered through the Qt event loop as
// the system's notifications are: never inside the transfer or control call that caused them.
#pragma once

#include "device/device_change.h"
#include "sim/emulated_hid_platform.h"

class EmulatedNotifier final : public DeviceNotifier {
 public:
  explicit EmulatedNotifier(EmulatedHidPlatform& platform) : platform_(platform) {}

  // Every emulated device is a HID interface of a USB device; other classes get nothing.
  std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                            Callback callback) override;

 private:
  EmulatedHidPlatform& platform_;
};
