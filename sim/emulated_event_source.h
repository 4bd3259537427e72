// The emulated devices' arrivals and removals for a program that waits on them itself (the
// command line). Events raised inside a transfer (a board restarting after an upload) are only
// queued there, as the system queues its notifications.
#pragma once

#include "base/event_queue.h"
#include "device/device_events.h"
#include "sim/emulated_hid_platform.h"

class EmulatedEventSource final : public DeviceEventSource {
 public:
  explicit EmulatedEventSource(EmulatedHidPlatform& platform);
  ~EmulatedEventSource() override;
  EmulatedEventSource(const EmulatedEventSource&) = delete;
  EmulatedEventSource& operator=(const EmulatedEventSource&) = delete;

  std::optional<TDeviceOperation> wait(std::chrono::milliseconds timeout) override;

 private:
  EmulatedHidPlatform& platform_;
  int subscription_ = 0;
  EventQueue<TDeviceOperation> queue_;
};
