// The history store as the dashboard reads it: opened only to read and never changed, at the
// first request that needs it, one request at a time (a store serves one thread at a time). A
// failure other than a bad question drops the store, so that the next request opens it afresh
// (a server that restarted, a file that appeared).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "history/history_store.h"

class StoreAccess {
 public:
  // uri as --history gives it: empty for the default store.
  explicit StoreAccess(std::string uri) : uri_(std::move(uri)) {}

  // read's answer, or why the store could not be opened or read.
  template <typename T>
  HistoryResult<T> read(const std::function<HistoryResult<T>(HistoryStore&)>& read) {
    const std::lock_guard lock(mutex_);
    if (!store_) {
      auto opened = OpenHistoryStore(uri_, HistoryAccess::ReadOnlyUnchanged);
      if (!opened)
        return opened.error();
      store_ = std::move(opened.value());
    }
    HistoryResult<T> answer = read(*store_);
    if (!answer && answer.error().kind != HistoryErrorKind::BadQuery)
      store_.reset();
    return answer;
  }

 private:
  std::mutex mutex_;
  std::string uri_;
  std::unique_ptr<HistoryStore> store_;
};
