// JSON text of a document that holds text from outside: bytes that are not UTF-8 are written as
// U+FFFD instead of making the dump throw, so no report or listing is ever lost to them.
#pragma once

#include <string>

// The indent of every document the programs write (a line of a stream has none).
inline constexpr int kJsonIndent = 2;

// value as JSON (indent as nlohmann's dump takes it: -1 for one line).
template <typename Json>
std::string JsonText(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}
