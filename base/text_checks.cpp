#include "base/text_checks.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// UTF-8: the lead byte's marker and payload masks for 2-, 3- and 4-byte sequences, and the
// smallest code point each may carry (anything smaller is an overlong form).
struct Utf8Form {
  std::uint8_t lead_mask;
  std::uint8_t lead_marker;
  std::size_t continuations;
  char32_t smallest;
};
constexpr std::array<Utf8Form, 3> kUtf8Forms{{
    {0xE0, 0xC0, 1, 0x80},
    {0xF0, 0xE0, 2, 0x800},
    {0xF8, 0xF0, 3, 0x10000},
}};
constexpr std::uint8_t kFirstMultiByte = 0x80;  // below it a byte is a character of its own
constexpr std::uint8_t kContinuationMask = 0xC0;
constexpr std::uint8_t kContinuationMarker = 0x80;
constexpr int kContinuationBits = 6;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;

const Utf8Form* FormOf(std::uint8_t lead) {
  for (const Utf8Form& form : kUtf8Forms) {
    if ((lead & form.lead_mask) == form.lead_marker)
      return &form;
  }
  return nullptr;
}

std::string Hex(unsigned value, const char* format) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

}  // namespace

Utf8Char ReadUtf8Char(std::string_view text) noexcept {
  const auto lead = static_cast<std::uint8_t>(text.front());
  if (lead < kFirstMultiByte)
    return {lead, 1, true};
  const Utf8Form* form = FormOf(lead);
  if (!form || form->continuations >= text.size())
    return {};
  char32_t point = lead & static_cast<std::uint8_t>(~form->lead_mask);
  for (std::size_t k = 1; k <= form->continuations; ++k) {
    const auto next = static_cast<std::uint8_t>(text[k]);
    if ((next & kContinuationMask) != kContinuationMarker)
      return {};
    point = (point << kContinuationBits) | (next & static_cast<std::uint8_t>(~kContinuationMask));
  }
  if (point < form->smallest || point > kLastCodePoint ||
      (point >= kSurrogateFirst && point <= kSurrogateLast))
    return {};
  return {point, form->continuations + 1, true};
}

bool IsControlChar(char32_t point) noexcept {
  return point < kFirstPrintable || (point >= kDelete && point <= kLastC1Control);
}

std::optional<std::string> TextProblem(std::string_view text, std::size_t max_bytes) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = ReadUtf8Char(text.substr(i));
    const std::string where = " at " + std::to_string(i + 1);
    if (!c.valid)
      return "byte " + Hex(static_cast<std::uint8_t>(text[i]), "0x%02X") + where + " is not UTF-8";
    if (IsControlChar(c.point)) {
      return (c.length == 1 ? "byte " + Hex(c.point, "0x%02X")
                            : "character " + Hex(c.point, "U+%04X")) +
             where + " is a control character";
    }
    i += c.length;
  }
  if (text.size() > max_bytes)
    return "it is " + std::to_string(text.size()) + " bytes long; at most " +
           std::to_string(max_bytes);
  return std::nullopt;
}
