// Device notifications on Windows: a hidden message-only window of the registering thread, told of
// the arrivals and removals of one device-interface class by RegisterDeviceNotificationW. They
// come through that thread's message loop: Qt's in the window, the event source's own in the
// command line.
#pragma once

#include <memory>
#include <optional>

#include "device/device_change.h"
#include "device/windows/win32.h"

class WinDeviceNotifier final : public DeviceNotifier {
 public:
  // Null when the window or the registration cannot be made.
  std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                            Callback callback) override;
};

// One registration: its window and the system's notification handle; destroying it withdraws
// the registration and destroys the window (on the thread that made them).
class WinDeviceNotification final : public DeviceNotification {
 public:
  static std::unique_ptr<WinDeviceNotification> Create(const TGUID& cls,
                                                       DeviceNotifier::Callback callback);
  ~WinDeviceNotification() override;
  WinDeviceNotification(const WinDeviceNotification&) = delete;
  WinDeviceNotification& operator=(const WinDeviceNotification&) = delete;

  // The window the notifications go to.
  HWND window() const { return window_; }

 private:
  WinDeviceNotification(HWND window, DeviceNotifier::Callback callback);
  static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  HDEVNOTIFY notify_ = nullptr;
  DeviceNotifier::Callback callback_;
};

// What a WM_DEVICECHANGE means to a watcher: an arrival or a removal of a device interface;
// nothing for any other event or for a header of another device type.
std::optional<TDeviceOperation> OperationForDeviceChange(WPARAM event,
                                                         const DEV_BROADCAST_HDR* header);

GUID ToSystemGuid(const TGUID& cls);
