/*
 * Supplies the udev notifier as the system's notifier; the caller owns it.
 */
#include "device/linux/udev_notifier.h"
#include "device/watcher/system_notifier.h"

std::unique_ptr<DeviceNotifier> MakeSystemNotifier() {
  return std::make_unique<UdevNotifier>();
}
