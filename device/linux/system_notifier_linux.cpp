#include "system_notifier.h"
#include "udev_notifier.h"

std::unique_ptr<DeviceNotifier> MakeSystemNotifier() {
  return std::make_unique<UdevNotifier>();
}
