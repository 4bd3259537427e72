// Field texts that every listing writes alike: the emulator's mark, port images, absent values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace listing_fields {

// The mark of a record made against the board emulator.
inline constexpr std::string_view kSimulated = "simulated";

// "0x0000FFFF": a port image, all eight digits.
inline std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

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
