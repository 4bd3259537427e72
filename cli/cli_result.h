// How every fallible call of the command line answers: its value, or the failure that stands in
// its place, as the history's HistoryResult does for the store.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cli/exit_codes.h"

// A failure with the code the program ends with and what to tell the user.
struct Failure {
  ExitCode code = ExitCode::Success;
  std::string message;
};

// A value or the failure that stands in its place; CliResult<> for a call that returns nothing.
template <typename T = void>
class [[nodiscard]] CliResult {
 public:
  CliResult(T value) : v_(std::move(value)) {}
  CliResult(Failure failure) : v_(std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  // Only when !ok().
  const Failure& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] CliResult<void> {
 public:
  CliResult() = default;
  CliResult(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  // Only when !ok().
  const Failure& error() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};
