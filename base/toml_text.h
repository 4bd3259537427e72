// What the TOML reader (toml++ 3.3, Debian 12) must not be given. Where it looks for white space
// between tokens it asks a table of non-ASCII white space that reaches an unreachable branch for
// most characters outside ASCII (Latin-1, Cyrillic, ...): undefined behaviour on a file from
// outside. Such characters belong in quoted strings and comments anyway, where it does not ask.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TomlTextProblem {
  int line = 0;  // from 1
  std::string why;
};

// The first place where text holds a character outside ASCII that the reader would take for
// possible white space: outside quoted strings and comments, or right after a line-ending
// backslash in a multi-line string; none when there is no such place.
std::optional<TomlTextProblem> FindUnsafeTomlText(std::string_view text);
