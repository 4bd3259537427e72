/*
 * Converts between the packed version word and its dotted text. Both directions go from the
 * highest part to the lowest, so 0x010009 gives "1.0.9." and either spelling of it parses back to
 * the same word.
 */
#include "device/version_word.h"

namespace {

constexpr std::size_t kVersionPartDigits = 3;
constexpr unsigned kDecimalBase = 10;
constexpr char kVersionPoint = '.';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Takes one part off the front of text: its value, or nothing when no part stands there.
std::optional<std::uint32_t> TakePart(std::string_view& text) {
  std::size_t digits = 0;
  std::uint32_t value = 0;
  while (digits < text.size() && IsDigit(text[digits])) {
    // Refusing a fourth digit before adding it keeps value at 999 or less, so it cannot overflow.
    // "001" reads as 1, but "0001" is refused.
    if (digits == kVersionPartDigits)
      return std::nullopt;
    value = value * kDecimalBase + static_cast<std::uint32_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || value > kVersionPartMax)
    return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

}  // namespace

std::string VersionText(std::uint32_t version) {
  std::string text;
  for (std::size_t part = kVersionParts; part-- > 0;) {
    text += std::to_string(version >> (part * kVersionPartBits) & kVersionPartMax);
    text += kVersionPoint;
  }
  return text;
}

std::string PlainVersionText(std::uint32_t version) {
  std::string text = VersionText(version);
  // VersionText ends every part with a point, so the last character is that point.
  text.pop_back();
  return text;
}

std::optional<std::uint32_t> ParseVersion(std::string_view text) {
  // Only one point is dropped: "1.0.9.." keeps another, which the final empty check refuses.
  if (text.ends_with(kVersionPoint))
    text.remove_suffix(1);
  std::uint32_t version = 0;
  for (std::size_t part = 0; part < kVersionParts; ++part) {
    if (part > 0) {
      if (!text.starts_with(kVersionPoint))
        return std::nullopt;
      text.remove_prefix(1);
    }
    const std::optional<std::uint32_t> value = TakePart(text);
    if (!value)
      return std::nullopt;
    version = version << kVersionPartBits | *value;
  }
  if (!text.empty())
    return std::nullopt;
  return version;
}
