// Text between the program's UTF-8 and the system's UTF-16 (the Windows console, command line,
// names and messages): portable, so both directions are tested on every platform.
#include "base/utf16_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// This direction never refuses: bad input costs replacement marks and the rest of the line
// survives. In the cases below each byte of a malformed sequence gets its own mark, so C0 AF gives
// two, ED A0 80 three and F4 90 80 80 four.
TEST(Utf16Text, ConsoleLines_InvalidBytesBecomeReplacementMarks) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that NulKept can carry a zero byte; its explicit
    // length of 3 keeps the literal from ending at the NUL.
    std::string utf8;
    std::u16string utf16;
  };
  // In StrayByte the letter b is written as \x62, because a hex escape takes as many hex digits as
  // follow and \xFFb would be read as one number.
  const Case cases[] = {
      {"Empty", "", u""},
      {"Ascii", "summary  23 checks\n", u"summary  23 checks\n"},
      {"Cyrillic", "\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x99\xD0\x94\xD0\x95\xD0\x9D", u"ПРОЙДЕН"},
      {"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
      {"FourBytes_ASurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"TerminalSequenceKept", "\r\033[K", u"\r\033[K"},
      {"StrayByte", "a\xFF\x62", u"a\uFFFDb"},
      {"LoneContinuation", "\x80", u"\uFFFD"},
      {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"CutShortAtTheEnd", "ok\xD0", u"ok\uFFFD"},
      {"AboveTheLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"NulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
  }
}

// Unlike console output, an argument with half a surrogate pair is refused whole, since a replaced
// character would silently name something else.
TEST(Utf16Text, Arguments_WellFormedOrRefused) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::optional<std::string> utf8;  // nullopt: refused
  };
  const Case cases[] = {
      {"Empty", u"", ""},
      {"Ascii", u"--dut-id", "--dut-id"},
      {"Cyrillic", u"Плата-7", "\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0-7"},
      {"TwoBytes", u"\u00E9", "\xC3\xA9"},
      {"ThreeBytes", u"\u20AC", "\xE2\x82\xAC"},
      {"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"LastCodePoint", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"LoneHighAtTheEnd", u"a\xD800", std::nullopt},
      {"LoneLow", u"a\xDC00", std::nullopt},
      {"HighBeforeALetter", u"\xD83Dx", std::nullopt},
      {"TwoHighs", u"\xD83D\xD83D", std::nullopt},
      {"LowBeforeHigh", u"\xDE00\xD83D", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
}

// The lenient counterpart of Utf8FromUtf16: the same lone halves yield a mark, EF BF BD in UTF-8,
// instead of a refusal.
TEST(Utf16Text, SystemTexts_HalvesOfPairsBecomeReplacementMarks) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  // HighBeforeAPair checks that a bad unit does not swallow its neighbour: the first D83D becomes
  // a mark, the second still joins DE00 into F0 9F 98 80.
  const Case cases[] = {
      {"Cyrillic", u"ПК-7", "\xD0\x9F\xD0\x9A-7"},
      {"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"LoneHighAtTheEnd", u"a\xD800", "a\xEF\xBF\xBD"},
      {"LoneLowFirst", u"\xDC00z", "\xEF\xBF\xBDz"},
      {"HighBeforeAPair", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8FromSystemUtf16(c.utf16), c.utf8);
  }
}

TEST(Utf16Text, WindowsCommandLine_HelpAskedTheWindowsWay_BrokenWordNamed) {
  // "/?" turns into "--help" as a whole word after the program's name; "/r.json" also starts with
  // a slash but must stay a path.
  const std::u16string words[] = {u"tv7r45.exe", u"/?", u"--json", u"/r.json", u"Плата-7"};
  const Utf8Words read = ArgumentsFromWindows(words);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read.value(), (std::vector<std::string>{"tv7r45.exe", "--help", "--json", "/r.json",
                                                    "\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0-7"}));
  // A program called /? is still itself.
  EXPECT_EQ(ArgumentsFromWindows(std::vector<std::u16string>{u"/?"}).value(),
            std::vector<std::string>{"/?"});

  // The error counts from zero with the program's name included, so the third word is argument 2.
  // One broken word refuses the entire list.
  const std::u16string broken[] = {u"tv7r45.exe", u"--dut-id", u"a\xD800"};
  const Utf8Words refused = ArgumentsFromWindows(broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "argument 2 is not valid text: it holds half of a UTF-16 surrogate pair");
}

}  // namespace
