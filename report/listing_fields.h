// Field texts that every listing writes alike: the emulator's mark, port images, absent values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex_text.h"

namespace listing_fields {

// The mark of a record made against the board emulator.
inline constexpr std::string_view kSimulated = "simulated";

// An absent value as an empty field.
inline std::string OrEmpty(const std::optional<std::string>& text) {
  return text.value_or("");
}
inline std::string OrEmpty(const std::optional<std::uint32_t>& value) {
  return value ? Hex32(*value) : "";
}
inline std::string OrEmpty(const std::optional<int>& count) {
  return count ? std::to_string(*count) : "";
}

}  // namespace listing_fields
