#include "base/utf16_text.h"

#include <array>
#include <cstdint>

#include "base/text_checks.h"

namespace {

constexpr std::u16string_view kWindowsHelp = u"/?";
constexpr char kHelpOption[] = "--help";
constexpr char16_t kReplacementCharacter = u'\uFFFD';
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kLowSurrogateLast = 0xDFFF;
constexpr unsigned kSurrogateBits = 10;
constexpr char32_t kSurrogateMask = (1U << kSurrogateBits) - 1;

// UTF-8's forms by the largest code point each holds: its lead byte's marker.
struct Utf8Form {
  char32_t largest;
  std::uint8_t lead_marker;
};
constexpr std::array<Utf8Form, 4> kUtf8Forms{{
    {0x7F, 0x00},
    {0x7FF, 0xC0},
    {0xFFFF, 0xE0},
    {0x10FFFF, 0xF0},
}};
constexpr unsigned kContinuationBits = 6;
constexpr std::uint8_t kContinuationMarker = 0x80;
constexpr char32_t kContinuationMask = (1U << kContinuationBits) - 1;

void AppendUtf8(std::string& out, char32_t point) {
  std::size_t continuations = 0;
  while (point > kUtf8Forms[continuations].largest)
    ++continuations;
  out.push_back(static_cast<char>(kUtf8Forms[continuations].lead_marker |
                                  (point >> (kContinuationBits * continuations))));
  while (continuations-- > 0) {
    out.push_back(
        static_cast<char>(kContinuationMarker |
                          ((point >> (kContinuationBits * continuations)) & kContinuationMask)));
  }
}

bool IsHighSurrogate(char32_t unit) {
  return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst;
}

bool IsLowSurrogate(char32_t unit) {
  return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = ReadUtf8Char(text);
    text.remove_prefix(c.length);
    if (!c.valid) {
      units.push_back(kReplacementCharacter);
    } else if (c.point < kFirstSupplementary) {
      units.push_back(static_cast<char16_t>(c.point));
    } else {
      const char32_t offset = c.point - kFirstSupplementary;
      units.push_back(static_cast<char16_t>(kHighSurrogateFirst + (offset >> kSurrogateBits)));
      units.push_back(static_cast<char16_t>(kLowSurrogateFirst + (offset & kSurrogateMask)));
    }
  }
  return units;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = text[i];
    if (IsLowSurrogate(point))
      return std::nullopt;
    if (IsHighSurrogate(point)) {
      if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1]))
        return std::nullopt;
      point = kFirstSupplementary + ((point - kHighSurrogateFirst) << kSurrogateBits) +
              (text[++i] - kLowSurrogateFirst);
    }
    AppendUtf8(out, point);
  }
  return out;
}

Utf8Words ArgumentsFromWindows(std::span<const std::u16string> words) {
  Utf8Words result;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && words[i] == kWindowsHelp) {
      result.words.emplace_back(kHelpOption);
      continue;
    }
    std::optional<std::string> word = Utf8FromUtf16(words[i]);
    if (!word) {
      return {{},
              "argument " + std::to_string(i) +
                  " is not valid text: it holds half of a UTF-16 surrogate pair"};
    }
    result.words.push_back(std::move(*word));
  }
  return result;
}
