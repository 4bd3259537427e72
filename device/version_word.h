// The board's version word: bytes 2, 1 and 0 are the parts a.b.c of a version; byte 3 is not
// shown. The window writes it "1.0.9." (each part followed by a point), scripts and reports
// "1.0.9"; the parser reads both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kVersionParts = 3;
inline constexpr int kVersionPartBits = 8;
inline constexpr std::uint32_t kVersionPartMax = 0xFF;

// The word of the parts a, b, c, each 0..255.
constexpr std::uint32_t PackVersion(std::span<const int, kVersionParts> parts) {
  std::uint32_t version = 0;
  for (const int part : parts)
    version = version << kVersionPartBits | static_cast<std::uint32_t>(part);
  return version;
}

// "1.2.3." for a word with bytes 2, 1, 0 = 1, 2, 3, as the window shows versions.
std::string VersionText(std::uint32_t version);
// "1.2.3", as scripts and reports write versions.
std::string PlainVersionText(std::uint32_t version);
// The word of "a.b.c": each part 1 to 3 decimal digits of value 0..255, and one optional
// trailing point, so that a version copied from the window reads; nothing for any other text.
std::optional<std::uint32_t> ParseVersion(std::string_view text);
