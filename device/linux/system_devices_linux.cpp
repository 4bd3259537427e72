/*
 * Selects the Linux implementations behind the system device factories. The explanation setting is
 * applied before the layer is handed over, so it already governs the first open.
 */
#include "device/linux/hidapi_platform.h"
#include "device/linux/udev_event_source.h"
#include "device/system_devices.h"

std::unique_ptr<HidPlatform> MakeSystemHidPlatform(bool explain_denied_access) {
  auto hidapi = std::make_unique<HidapiPlatform>();
  hidapi->set_explain_denied_access(explain_denied_access);
  return hidapi;
}

std::unique_ptr<DeviceEventSource> MakeSystemEventSource() {
  return UdevEventSource::Create();
}
