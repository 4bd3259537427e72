// The web layer's one result shape: a value, or the message that stands in its place.
#pragma once

#include <string>
#include <utility>
#include <variant>

struct WebError {
  std::string message;  // fit to show the one who started the dashboard; never holds a token
};

template <typename T>
class [[nodiscard]] WebResult {
 public:
  WebResult(T value) : v_(std::move(value)) {}
  WebResult(WebError error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  // Only when !ok().
  const WebError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, WebError> v_;
};
