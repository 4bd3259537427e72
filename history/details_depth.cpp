/*
 * Measures how deep JSON text nests with one scan and a counter, and swaps text past the limit for
 * a fixed object that itself nests one level.
 */
#include "history/details_depth.h"

#include <algorithm>

namespace {

constexpr std::string_view kCutDetails =
    R"({"cut":"the details nested deeper than the history keeps"})";

}  // namespace

std::size_t JsonNestingDepth(std::string_view text) noexcept {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Closing brackets without an opener are ignored, so the unsigned count cannot wrap below
      // zero: "]][" measures 1.
      --depth;
    }
  }
  return deepest;
}

std::string BoundedDetails(std::string details) {
  if (JsonNestingDepth(details) <= kDetailsMaxDepth)
    return details;
  return std::string(kCutDetails);
}
