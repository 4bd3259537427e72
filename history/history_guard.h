// A helper of the store's sources.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "history/history_store.h"

// Runs a call of the store so that nothing thrown (memory running out, mostly) leaves it.
template <typename T, typename Call>
HistoryResult<T> Guarded(HistoryErrorKind kind, std::string_view what, Call call) noexcept {
  try {
    return call();
  } catch (const std::exception& e) {
    return HistoryError{kind, std::string(what) + ": " + e.what()};
  } catch (...) {
    return HistoryError{kind, std::string(what) + ": an unexpected failure"};
  }
}
