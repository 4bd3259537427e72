// A configured command run as a child process, without a shell: its words as its arguments, text
// on its standard input, a time limit after which it is killed. One source file a platform
// (hook_process_posix.cpp, hook_process_windows.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_result.h"

// How much of the command's standard error a failure quotes.
inline constexpr std::size_t kHookErrorQuote = 200;

// Runs argv (argv[0] the program, found on PATH when it names no folder) with `input` on its
// standard input and its standard output discarded; waits at most `limit` for it to end, killing
// it (and what it started in its process group) at the limit. Nothing when it ended with status
// 0; else why: it could not be started, was killed at the limit, died of a signal, or ended
// with another status (with the start of what it wrote on standard error).
std::optional<std::string> RunHookProcess(const std::vector<std::string>& argv,
                                          std::string_view input, std::chrono::milliseconds limit);
