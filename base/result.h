// The one shape of every fallible call above the device unit: its value, or the error that
// stands in its place. Each layer names its error type (HistoryError, WebError, Failure) and
// calls Result<T, ThatError> by a name of its own.
#pragma once

#include <optional>
#include <utility>
#include <variant>

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(E error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  // Only when !ok().
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// A call that returns nothing: success, or the error.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  // Only when !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};
