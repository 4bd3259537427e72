// Arrivals and removals for a program without an event loop of a toolkit (the command line):
// it waits on the source itself, a slice at a time.
#pragma once

#include <chrono>
#include <optional>

#include "device/device_change.h"

class DeviceEventSource {
 public:
  virtual ~DeviceEventSource() = default;
  // The next arrival or removal of a HID interface, waiting at most `timeout` for it; nothing
  // when none came in time.
  virtual std::optional<TDeviceOperation> wait(std::chrono::milliseconds timeout) = 0;
};
