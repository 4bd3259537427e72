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

// The udev daemon works on the events of different devices in parallel and may pass them on out
// of the kernel's order: a board that restarts can be heard arriving before its removal. A late
// event is passed on and then the newest one again, so that the owner ends where the kernel's
// order would have left it.
class KernelEventOrder {
 public:
  struct Operations {
    TDeviceOperation first;
    std::optional<TDeviceOperation> then;
  };
  // What to pass on for an event with the kernel's sequence number seqnum.
  Operations take(unsigned long long seqnum, TDeviceOperation operation);

 private:
  unsigned long long newest_seqnum_ = 0;
  TDeviceOperation newest_operation_ = doRemove;
};

class UdevNotifier final : public DeviceNotifier {
 public:
  // Null when the class is unknown or no monitor can be created.
  std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                            Callback callback) override;
};
