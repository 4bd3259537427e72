/*
 * Both checks walk the text one UTF-8 character at a time through ReadUtf8Char and turn the first
 * offence into a message. They step by c.length, which is 1 for a malformed byte, so the walk
 * always moves on. TextProblem looks at encoding and controls before length; BidiControlProblem
 * steps over malformed bytes and looks only at the formatting ranges. Positions in the messages
 * count bytes, not characters.
 */
#include "base/text_checks.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/utf8_text.h"

namespace {

constexpr char32_t kFirstPrintable = 0x20;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1Control = 0x9F;

// The bidirectional formatting characters, as ranges of code points.
struct PointRange {
  char32_t first;
  char32_t last;
};
constexpr std::array kBidiControls{
    PointRange{0x061C, 0x061C},  // ARABIC LETTER MARK
    PointRange{0x200E, 0x200F},  // LEFT-TO-RIGHT and RIGHT-TO-LEFT MARK
    PointRange{0x202A, 0x202E},  // embeddings, pop, overrides
    PointRange{0x2066, 0x2069},  // isolates and their pop
};

// The unsigned parameter gives %X the type it expects, whether a byte or a char32_t comes in.
// snprintf ends the text with a zero, which the conversion to a string relies on.
std::string Hex(unsigned value, const char* format) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

}  // namespace

bool IsControlChar(char32_t point) noexcept {
  return point < kFirstPrintable || (point >= kDelete && point <= kLastC1Control);
}

bool IsBidiControl(char32_t point) noexcept {
  for (const PointRange& range : kBidiControls) {
    if (point >= range.first && point <= range.last)
      return true;
  }
  return false;
}

std::optional<std::string> BidiControlProblem(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = ReadUtf8Char(text.substr(i));
    if (c.valid && IsBidiControl(c.point)) {
      return "character " + Hex(c.point, "U+%04X") + " at " + std::to_string(i + 1) +
             " reorders the text around it";
    }
    i += c.length;
  }
  return std::nullopt;
}

std::optional<std::string> TextProblem(std::string_view text, std::size_t max_bytes) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = ReadUtf8Char(text.substr(i));
    const std::string where = " at " + std::to_string(i + 1);
    if (!c.valid)
      return "byte " + Hex(static_cast<std::uint8_t>(text[i]), "0x%02X") + where + " is not UTF-8";
    if (IsControlChar(c.point)) {
      // A control from C1 takes two bytes in UTF-8 (U+0085 is C2 85), so it is named by its code
      // point; a one-byte control is named by its byte.
      return (c.length == 1 ? "byte " + Hex(c.point, "0x%02X")
                            : "character " + Hex(c.point, "U+%04X")) +
             where + " is a control character";
    }
    i += c.length;
  }
  // Tested last, so a text that is both too long and malformed is reported for its first bad byte.
  if (text.size() > max_bytes)
    return "it is " + std::to_string(text.size()) + " bytes long; at most " +
           std::to_string(max_bytes);
  return std::nullopt;
}
