// The system's device notification service for the window's watcher (through the Qt event loop):
// udev on Linux, a message-only window on Windows.
#pragma once

#include <memory>

#include "device/device_change.h"

std::unique_ptr<DeviceNotifier> MakeSystemNotifier();
