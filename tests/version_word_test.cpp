// The version word: its two texts, and the one grammar that reads them back.
#include "device/version_word.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

// The optional keeps a refusal apart from the valid word 0, which "0.0.0" yields.
struct ParseCase {
  const char* name;
  const char* text;
  std::optional<std::uint32_t> version;  // none: refused
};

// clang-format off
const ParseCase kParseCases[] = {
  {"Plain",                   "1.0.9",        0x00010009},
  {"WindowsTrailingPoint",    "1.0.9.",       0x00010009},
  {"Zero",                    "0.0.0",        0x00000000},
  {"Largest",                 "255.255.255",  0x00FFFFFF},
  {"ThreeDigitsWithZeros",    "001.010.100",  0x00010A64},
  {"Empty",                   "",             {}},
  {"PointOnly",               ".",            {}},
  {"TwoParts",                "1.2",          {}},
  {"TwoPartsAndPoint",        "1.2.",         {}},
  {"FourParts",               "1.2.3.4",      {}},
  {"TwoTrailingPoints",       "1.2.3..",      {}},
  {"EmptyPart",               "1..3",         {}},
  {"LeadingPoint",            ".1.2.3",       {}},
  {"PartAbove255",            "256.0.0",      {}},
  {"LastPartAbove255",        "1.2.999",      {}},
  {"FourDigits",              "0001.2.3",     {}},
  {"Sign",                    "+1.2.3",       {}},
  {"Minus",                   "1.-2.3",       {}},
  {"LeadingBlank",            " 1.2.3",       {}},
  {"TrailingBlank",           "1.2.3 ",       {}},
  {"BlankInside",             "1. 2.3",       {}},
  {"Letters",                 "a.b.c",        {}},
  {"LetterAfterDigits",       "1.2.3a",       {}},
  {"Commas",                  "1,2,3",        {}},
  {"FullWidthDigit",          "\xEF\xBC\x91.2.3", {}},
};
// clang-format on

TEST(VersionWord, ParseVersion_AcceptsTheGrammarOnly) {
  // Parts are decimal even with leading zeros: "001.010.100" gives 1, 10 and 100, hence
  // 0x00010A64. One trailing point is accepted and a second is not; a part may have up to three
  // digits and reach 255.
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseVersion(c.text), c.version) << '"' << c.text << '"';
  }
}

// One word with both of its texts; they differ by the trailing point alone.
struct TextCase {
  std::uint32_t version;
  const char* window;  // VersionText
  const char* plain;   // PlainVersionText
};

const TextCase kTextCases[] = {
    {0x00010009, "1.0.9.", "1.0.9"},
    {0xFF010203, "1.2.3.", "1.2.3"},  // byte 3 is not shown
    {0x00000000, "0.0.0.", "0.0.0"},
    {0x000A0B0C, "10.11.12.", "10.11.12"},
    {0x00FFFFFF, "255.255.255.", "255.255.255"},
};

// Reading back works for the window's text too, because the parser accepts its trailing point.
TEST(VersionWord, BothTexts_ShowBytes2To0_AndReadBack) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(VersionText(c.version), c.window);
    EXPECT_EQ(PlainVersionText(c.version), c.plain);
    // Byte 3 is absent from both texts and cannot return: 0xFF010203 reads back as 0x00010203.
    const std::uint32_t shown = c.version & 0x00FFFFFF;
    EXPECT_EQ(ParseVersion(VersionText(c.version)), shown);
    EXPECT_EQ(ParseVersion(PlainVersionText(c.version)), shown);
  }
}

// The first part lands in byte 2, the second in byte 1, the third in byte 0, and byte 3 stays
// zero.
TEST(VersionWord, PackVersion_PartsFromByte2Down) {
  // Checked at compile time, so PackVersion must remain constexpr.
  static_assert(PackVersion(std::array{1, 0, 9}) == 0x00010009);
  // A plain array beside the std::array above, so both kinds of argument stay accepted; 255, 1, 0
  // packs to 0xFF0100.
  constexpr int kParts[] = {255, 1, 0};
  EXPECT_EQ(PackVersion(kParts), 0x00FF0100u);
}

}  // namespace
