/*
 * Translates the platform's arrivals and removals into device operations and queues them until
 * wait() takes them.
 */
#include "sim/emulated_event_source.h"

EmulatedEventSource::EmulatedEventSource(EmulatedHidPlatform& platform) : platform_(platform) {
  subscription_ = platform_.subscribe([this](const HidEvent& event) {
    queue_.push(event.kind == HidEventKind::Added ? doInsert : doRemove);
  });
}

// The listener captures this, so it must be gone before the queue is.
EmulatedEventSource::~EmulatedEventSource() {
  platform_.unsubscribe(subscription_);
}

std::optional<TDeviceOperation> EmulatedEventSource::wait(std::chrono::milliseconds timeout) {
  return queue_.wait(timeout);
}
