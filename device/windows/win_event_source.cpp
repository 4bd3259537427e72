/*
 * Runs a notification window on a thread of its own and passes its events through a queue to
 * whoever calls wait. Create returns only after that thread has reported its window or its
 * failure.
 */
#include "device/windows/win_event_source.h"

#include <future>

#include "device/windows/win_device_notifier.h"

namespace {

// Posted to the window to end its thread's loop.
constexpr UINT kStopMessage = WM_APP + 1;

}  // namespace

std::unique_ptr<WinEventSource> WinEventSource::Create() {
  std::unique_ptr<WinEventSource> source(new WinEventSource);
  std::promise<HWND> made;
  std::future<HWND> window = made.get_future();
  WinEventSource* self = source.get();
  source->thread_ = std::thread([self, made = std::move(made)]() mutable {
    // The window belongs to this thread: it is made, served and destroyed here.
    auto notification = WinDeviceNotification::Create(
        GUID_DEVINTERFACE_HID,
        [self](TDeviceOperation operation) { self->queue_.push(operation); });
    made.set_value(notification ? notification->window() : nullptr);
    if (!notification)
      return;
    MSG message;
    // The loop also ends when GetMessageW returns 0 for WM_QUIT or -1 for an error.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != kStopMessage)
      ::DispatchMessageW(&message);
  });
  source->window_ = window.get();
  if (source->window_ == nullptr) {
    source->thread_.join();
    return nullptr;
  }
  return source;
}

WinEventSource::~WinEventSource() {
  if (thread_.joinable()) {
    ::PostMessageW(window_, kStopMessage, 0, 0);
    // The thread destroys its notification before it ends, so after the join no callback can push
    // into the queue, which is destroyed next.
    thread_.join();
  }
}

std::optional<TDeviceOperation> WinEventSource::wait(std::chrono::milliseconds timeout) {
  return queue_.wait(timeout);
}
