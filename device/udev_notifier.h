// Device notifications on Linux: a udev monitor read through the event loop.
#pragma once

#include <optional>
#include <string_view>

#include "device_change.h"

// The udev subsystem whose nodes stand for interfaces of class cls; none for an unknown class.
std::optional<std::string_view> SubsystemForClass(const TGUID& cls);

// What a udev event means to a watcher of `wanted` subsystem: only "add" and "remove" of that
// subsystem are arrivals and removals; "change", "bind" and the rest mean nothing.
std::optional<TDeviceOperation> OperationForEvent(std::string_view subsystem,
                                                  std::string_view action, std::string_view wanted);

class UdevNotifier final : public DeviceNotifier {
 public:
  // Null when the class is unknown or no monitor can be created.
  std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                            Callback callback) override;
};
