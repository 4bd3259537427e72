// The open devices of a HID platform layer by the 32-bit handles the device unit uses: safe for
// several board threads at once; transfers on a device run outside its lock.
#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "device/hid_platform.h"

template <typename Entry>
class HandleTable {
 public:
  // Keeps entry under a new handle: never one still open, never the value that means "none".
  THandle add(Entry entry) {
    const std::lock_guard guard(mutex_);
    while (next_ == INVALID_HANDLE_VALUE || next_ == 0 || entries_.contains(next_))
      ++next_;
    const THandle handle = next_++;
    entries_.emplace(handle, std::move(entry));
    return handle;
  }

  // What get(entry) gives for the entry under handle; empty for an unknown handle.
  template <typename Get>
  auto find(THandle handle, Get get) const
      -> std::optional<decltype(get(std::declval<const Entry&>()))> {
    const std::lock_guard guard(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end())
      return std::nullopt;
    return get(it->second);
  }

  // Takes the entry out of the table, for its owner to close outside the table's lock.
  std::optional<Entry> take(THandle handle) {
    const std::lock_guard guard(mutex_);
    const auto it = entries_.find(handle);
    if (it == entries_.end())
      return std::nullopt;
    std::optional<Entry> taken(std::move(it->second));
    entries_.erase(it);
    return taken;
  }

  void clear() {
    const std::lock_guard guard(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  THandle next_ = 1;
  std::unordered_map<THandle, Entry> entries_;
};
