/*
 * Gives out one operation per wait() call: what an earlier receive() left in pending_ goes first,
 * and only an empty pending_ leads to another poll of the monitor.
 */
#include "device/linux/udev_event_source.h"

#include <poll.h>

#include <algorithm>

std::unique_ptr<UdevEventSource> UdevEventSource::Create() {
  auto monitor = UdevMonitor::Create(*SubsystemForClass(GUID_DEVINTERFACE_HID));
  if (!monitor)
    return nullptr;
  return std::unique_ptr<UdevEventSource>(new UdevEventSource(std::move(monitor)));
}

std::optional<TDeviceOperation> UdevEventSource::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // An event that means nothing to the watcher wakes poll but leaves pending_ empty, so the loop
  // waits on for what is left of the deadline.
  while (pending_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{monitor_->fd(), POLLIN, 0};
    // A negative timeout would make poll wait without end, so a deadline already past becomes 0.
    const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready <= 0)
      return std::nullopt;  // time is up, or a signal came: the caller looks at why
    pending_ = monitor_->receive();
  }
  const TDeviceOperation operation = pending_.front();
  pending_.erase(pending_.begin());
  return operation;
}
