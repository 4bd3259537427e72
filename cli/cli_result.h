// How every fallible call of the command line answers: its value, or the failure that stands in
// its place, as the history's HistoryResult does for the store.
#pragma once

#include <string>

#include "base/result.h"
#include "cli/exit_codes.h"

// A failure with the code the program ends with and what to tell the user.
struct Failure {
  ExitCode code = ExitCode::Success;
  std::string message;
};

// A value or the failure that stands in its place; CliResult<> for a call that returns nothing.
template <typename T = void>
using CliResult = Result<T, Failure>;
