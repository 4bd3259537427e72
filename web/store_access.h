// The history store as the dashboard reads it: opened only to read and never changed, at the
// first request that needs it. A store serves one thread at a time, so several requests are
// served side by side each with a store of its own, from a small pool: at most kMostStores open
// at once, the next request waiting for one to be free. A failure other than a bad question
// drops that store, so that a later request opens it afresh (a server that restarted, a file
// that appeared).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "history/history_store.h"

class StoreAccess {
 public:
  // Enough for the page's requests of one refresh at once; few enough that a line's server
  // counts a dashboard as a handful of sessions.
  static constexpr std::size_t kMostStores = 4;

  // uri as --history gives it: empty for the default store.
  explicit StoreAccess(std::string uri, std::size_t most_stores = kMostStores)
      : uri_(std::move(uri)), most_stores_(most_stores == 0 ? 1 : most_stores) {}

  // read's answer, or why the store could not be opened or read.
  template <typename T>
  HistoryResult<T> read(const std::function<HistoryResult<T>(HistoryStore&)>& read) {
    auto taken = take();
    if (!taken)
      return taken.error();
    Lease lease(*this, std::move(taken.value()));
    HistoryResult<T> answer = read(*lease.store);
    lease.keep = answer || answer.error().kind == HistoryErrorKind::BadQuery;
    return answer;
  }

 private:
  // A store lent to one request, given back (or dropped) however the request ends.
  struct Lease {
    Lease(StoreAccess& owner, std::unique_ptr<HistoryStore> taken)
        : access(owner), store(std::move(taken)) {}
    ~Lease() { access.give_back(std::move(store), keep); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    StoreAccess& access;
    std::unique_ptr<HistoryStore> store;
    bool keep = false;
  };

  // A free store, or a new one while fewer than most_stores_ are open; else waits for one.
  HistoryResult<std::unique_ptr<HistoryStore>> take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !idle_.empty() || lent_ < most_stores_; });
    ++lent_;
    if (!idle_.empty()) {
      std::unique_ptr<HistoryStore> store = std::move(idle_.back());
      idle_.pop_back();
      return store;
    }
    // Opened outside the lock: a server slow to answer holds up no other request.
    lock.unlock();
    auto opened = OpenHistoryStore(uri_, HistoryAccess::ReadOnlyUnchanged);
    if (!opened) {
      give_back(nullptr, false);
      return opened.error();
    }
    return std::move(opened.value());
  }

  void give_back(std::unique_ptr<HistoryStore> store, bool keep) {
    {
      const std::lock_guard lock(mutex_);
      --lent_;
      if (keep && store)
        idle_.push_back(std::move(store));
    }
    freed_.notify_one();
  }

  std::string uri_;
  std::size_t most_stores_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<HistoryStore>> idle_;  // open and free
  std::size_t lent_ = 0;                             // open (or opening) and in use
};
