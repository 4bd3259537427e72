// The operating system's own HID layer and its arrivals and removals, for a program that talks to
// real boards: hidapi and udev on Linux, hid.dll, SetupAPI and device notifications on Windows.
#pragma once

#include <memory>

#include "device/device_events.h"
#include "device/hid_platform.h"

// The system's HID layer. explain_denied_access: whether the layer itself tells the user (on
// standard error) what to do about a device that denies access; a program that reports that
// itself turns it off.
std::unique_ptr<HidPlatform> MakeSystemHidPlatform(bool explain_denied_access);

// The system's arrivals and removals of HID interfaces for a program that waits on them itself;
// null when none can be had (the program then only waits out its timeouts).
std::unique_ptr<DeviceEventSource> MakeSystemEventSource();
