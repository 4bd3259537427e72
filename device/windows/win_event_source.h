// The HID interfaces' arrivals and removals on Windows, for a program without a message loop of
// its own (the command line): a thread of the source runs the loop of its notification window and
// queues what arrives for wait().
#pragma once

#include <memory>
#include <thread>

#include "base/event_queue.h"
#include "device/device_events.h"
#include "device/windows/win32.h"

class WinEventSource final : public DeviceEventSource {
 public:
  // Null when no registration can be made.
  static std::unique_ptr<WinEventSource> Create();
  ~WinEventSource() override;
  WinEventSource(const WinEventSource&) = delete;
  WinEventSource& operator=(const WinEventSource&) = delete;

  std::optional<TDeviceOperation> wait(std::chrono::milliseconds timeout) override;

  // The window that the notifications go to (for tests: they post to it as the system would).
  HWND window() const { return window_; }

 private:
  WinEventSource() = default;

  EventQueue<TDeviceOperation> queue_;
  std::thread thread_;
  HWND window_ = nullptr;
};
