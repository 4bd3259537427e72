#include "device/watcher/system_notifier.h"
#include "device/windows/win_device_notifier.h"

// Qt's event loop on Windows serves every window of its thread, the notification window included.
std::unique_ptr<DeviceNotifier> MakeSystemNotifier() {
  return std::make_unique<WinDeviceNotifier>();
}
