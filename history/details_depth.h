// A finding's details are JSON text kept in a store that any station may write. Parsing and
// copying JSON recurses as deep as it nests, so nesting is bounded when details are written and
// measured, without recursion, before stored details are parsed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The deepest nesting of details that is written and read as JSON.
inline constexpr std::size_t kDetailsMaxDepth = 64;

// How deep text nests arrays and objects (0 for a scalar), counting brackets outside strings;
// any text, JSON or not, in one pass.
std::size_t JsonNestingDepth(std::string_view text) noexcept;

// details as they may be stored: as given when they nest at most kDetailsMaxDepth deep, else an
// object that says they were cut.
std::string BoundedDetails(std::string details);
