// TOML text made safe for the TOML reader (toml++ 3.3, Debian 12). Wherever it looks for white
// space it asks a table of non-ASCII white space that reaches an unreachable branch for most
// characters outside ASCII (Latin-1, Cyrillic, ...): undefined behaviour on a file from outside,
// in any state its reading may be in. Given only ASCII it never asks that table.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

struct TomlTextProblem {
  int line = 0;  // from 1
  std::string why;
};

// text with every character outside ASCII written as ASCII, its meaning kept: in double-quoted
// strings as \uXXXX or \UXXXXXXXX escapes, in comments as '?'; its lines as they were. Refused,
// naming the line: such a character anywhere else (a bare word, a single-quoted string, which
// has no escapes) and bytes that are not UTF-8.
Result<std::string, TomlTextProblem> AsciiTomlText(std::string_view text);
