// Device notifications on Linux: a udev monitor read through the event loop.
#pragma once

#include "device/device_change.h"
#include "device/linux/udev_monitor.h"

class UdevNotifier final : public DeviceNotifier {
 public:
  // Null when the class is unknown or no monitor can be created.
  std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                            Callback callback) override;
};
