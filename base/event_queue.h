// A queue that one thread fills and another waits on, a time limit at a time: how an event source
// hands what its system thread or emulator heard to a program that waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <typename T>
class EventQueue {
 public:
  // Adds an item behind the others and wakes whoever waits. Safe from any thread.
  void push(T item) {
    {
      const std::lock_guard guard(mutex_);
      items_.push_back(std::move(item));
    }
    arrived_.notify_all();
  }

  // Takes the oldest item, waiting at most `timeout` for one; nothing when none came in time.
  std::optional<T> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !items_.empty(); }))
      return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<T> items_;
};
