#include "base/text_escape.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/text_checks.h"
#include "base/utf8_text.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Controls a terminal user knows by their short escapes; every other one is shown by its code.
struct ShortEscape {
  char32_t point;
  std::string_view text;
};
constexpr std::array<ShortEscape, 3> kShortEscapes{{{'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}}};

// Characters XML 1.0 cannot hold even as references, besides the C0 controls.
constexpr char32_t kXmlNonCharFirst = 0xFFFE;
constexpr char32_t kXmlNonCharLast = 0xFFFF;
constexpr char32_t kFirstPrintable = 0x20;

// Starts of a CSV field that a spreadsheet would run as a formula.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";
constexpr char kFormulaGuard = '\'';
constexpr std::string_view kCsvMustQuote = ",\"\r\n";

std::string Hex(unsigned value, const char* format) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

std::string TerminalEscape(const Utf8Char& c, std::uint8_t byte) {
  if (!c.valid)
    return Hex(byte, "\\x%02x");
  for (const ShortEscape& known : kShortEscapes) {
    if (known.point == c.point)
      return std::string(known.text);
  }
  return c.length == 1 ? Hex(c.point, "\\x%02x") : Hex(c.point, "\\u%04x");
}

bool XmlAllows(char32_t point) {
  if (point < kFirstPrintable)
    return point == '\t' || point == '\n' || point == '\r';
  return point < kXmlNonCharFirst || point > kXmlNonCharLast;
}

// text with every byte that is not UTF-8, and every character keep() refuses, as U+FFFD.
template <typename Keep>
std::string Utf8Only(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = ReadUtf8Char(text.substr(i));
    if (c.valid && keep(c.point))
      out.append(text.substr(i, c.length));
    else
      out.append(kReplacement);
    i += c.length;
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = ReadUtf8Char(text.substr(i));
    if (c.valid && !IsControlChar(c.point))
      out.append(text.substr(i, c.length));
    else
      out += TerminalEscape(c, static_cast<std::uint8_t>(text[i]));
    i += c.length;
  }
  return out;
}

std::string XmlText(std::string_view text) {
  return Utf8Only(text, XmlAllows);
}

std::string CsvField(std::string_view text) {
  std::string field = Utf8Only(text, [](char32_t) { return true; });
  if (!field.empty() && kFormulaStarts.find(field.front()) != std::string_view::npos)
    field.insert(field.begin(), kFormulaGuard);
  if (field.find_first_of(kCsvMustQuote) == std::string::npos)
    return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
