// Arrivals and removals on Linux for a program without an event loop of a toolkit (the command
// line): it polls the monitor's descriptor while it waits.
#pragma once

#include <memory>
#include <vector>

#include "device/device_events.h"
#include "device/linux/udev_monitor.h"

// The HID interfaces' arrivals and removals, read from a udev monitor.
class UdevEventSource final : public DeviceEventSource {
 public:
  // Null when no monitor can be made.
  static std::unique_ptr<UdevEventSource> Create();
  std::optional<TDeviceOperation> wait(std::chrono::milliseconds timeout) override;

 private:
  explicit UdevEventSource(std::unique_ptr<UdevMonitor> monitor) : monitor_(std::move(monitor)) {}
  std::unique_ptr<UdevMonitor> monitor_;
  std::vector<TDeviceOperation> pending_;
};
