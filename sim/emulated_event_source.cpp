#include "emulated_event_source.h"

EmulatedEventSource::EmulatedEventSource(EmulatedHidPlatform& platform) : platform_(platform) {
  subscription_ = platform_.subscribe([this](const HidEvent& event) {
    {
      const std::lock_guard guard(mutex_);
      queue_.push_back(event.kind == HidEventKind::Added ? doInsert : doRemove);
    }
    arrived_.notify_all();
  });
}

EmulatedEventSource::~EmulatedEventSource() {
  platform_.unsubscribe(subscription_);
}

std::optional<TDeviceOperation> EmulatedEventSource::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); }))
    return std::nullopt;
  const TDeviceOperation operation = queue_.front();
  queue_.pop_front();
  return operation;
}
