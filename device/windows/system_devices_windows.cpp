#include "device/system_devices.h"
#include "device/windows/win_event_source.h"
#include "device/windows/win_hid_platform.h"

// Windows itself says nothing on a console about a refused device: the caller reports it.
std::unique_ptr<HidPlatform> MakeSystemHidPlatform(bool /*explain_denied_access*/) {
  return std::make_unique<WinHidPlatform>();
}

std::unique_ptr<DeviceEventSource> MakeSystemEventSource() {
  return WinEventSource::Create();
}
