/*
 * Converts between UTF-8 and UTF-16, leaving the byte forms to ReadUtf8Char and AppendUtf8 and
 * doing only the surrogate arithmetic here. Utf8Of is the shared path out of UTF-16; its
 * LoneSurrogate argument is what separates the strict Utf8FromUtf16 from the lenient
 * Utf8FromSystemUtf16. ArgumentsFromWindows takes the strict one, so a damaged argument becomes an
 * error instead of a silently altered word.
 */
#include "base/utf16_text.h"

#include "base/utf8_text.h"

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

bool IsLowSurrogate(char32_t unit) {
  return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}

// text as UTF-8, a unit that is half of no pair handled as `lone` says: nullopt when it refuses.
enum class LoneSurrogate { Refused, Replaced };
std::optional<std::string> Utf8Of(std::u16string_view text, LoneSurrogate lone) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t point = unit;
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half carries ten bits of the offset from U+10000. D83D DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = U+1F600. The ++i consumes the low half, so the loop does not meet it again
      // as a lone one.
      point = kFirstSupplementary + ((point - kHighSurrogateFirst) << kSurrogateBits) +
              (text[++i] - kLowSurrogateFirst);
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      if (lone == LoneSurrogate::Refused)
        return std::nullopt;
      point = kReplacementCharacter;
    }
    // point is no surrogate by now, as AppendUtf8 requires: a pair was joined, and a lone half was
    // replaced or refused.
    AppendUtf8(out, point);
  }
  return out;
}

}  // namespace

bool IsHighSurrogate(char16_t unit) noexcept {
  return unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string units;
  // No sequence gives more units than it has bytes (four bytes give two units), so this is room
  // enough for the whole text.
  units.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = ReadUtf8Char(text);
    text.remove_prefix(c.length);
    if (!c.valid) {
      units.push_back(kReplacementCharacter);
    } else if (c.point < kFirstSupplementary) {
      units.push_back(static_cast<char16_t>(c.point));
    } else {
      // The reverse of the joining in Utf8Of: U+1F600 has offset 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      const char32_t offset = c.point - kFirstSupplementary;
      units.push_back(static_cast<char16_t>(kHighSurrogateFirst + (offset >> kSurrogateBits)));
      units.push_back(static_cast<char16_t>(kLowSurrogateFirst + (offset & kSurrogateMask)));
    }
  }
  return units;
}

std::optional<std::string> Utf8FromUtf16(std::u16string_view text) {
  return Utf8Of(text, LoneSurrogate::Refused);
}

std::string Utf8FromSystemUtf16(std::u16string_view text) {
  // With Replaced, Utf8Of has no path to nullopt, so there is a value to take.
  return *Utf8Of(text, LoneSurrogate::Replaced);
}

Utf8Words ArgumentsFromWindows(std::span<const std::u16string> words) {
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Only a whole word equal to "/?" counts, and word 0, the program's name, is left alone.
    if (i > 0 && words[i] == kWindowsHelp) {
      arguments.emplace_back(kHelpOption);
      continue;
    }
    std::optional<std::string> word = Utf8FromUtf16(words[i]);
    if (!word) {
      return ArgumentError{"argument " + std::to_string(i) +
                           " is not valid text: it holds half of a UTF-16 surrogate pair"};
    }
    arguments.push_back(std::move(*word));
  }
  return arguments;
}
