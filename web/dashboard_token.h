// The token that admits a browser to a dashboard that others can reach: made from the system's
// random source, or read from a file its owner keeps.
#pragma once

#include <filesystem>
#include <string>

#include "web/web_result.h"

// Bounds of a token read from a file: long enough not to be guessed, short enough for a URL.
inline constexpr std::size_t kShortestToken = 16;
inline constexpr std::size_t kLongestToken = 256;

// 32 bytes from the system's cryptographic random source, as 64 hex digits.
WebResult<std::string> MakeDashboardToken();

// The token in a file: its first line, without the line's end; letters, digits and "-._~" only
// (it travels in a URL and a cookie), kShortestToken to kLongestToken of them. Messages name the
// file and what is wrong, never what it holds. Only a regular file is read, opened without
// blocking (a FIFO does not hold the start up), and only one its group and others cannot read.
WebResult<std::string> ReadDashboardToken(const std::filesystem::path& file);
