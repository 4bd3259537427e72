// Texts from outside: the check at the door and the escape for each place they go to.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text_checks.h"
#include "base/text_escape.h"
#include "history/details_depth.h"

namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// Positions count bytes from 1, not characters: U+0085 after the two-byte Ж is at 3. A sequence
// that is cut short or not allowed is reported at its first byte, so "ab" and two bytes of a
// three-byte character give 3.
TEST(TextChecks, HostileTexts_RefusedNamingTheByte) {
  struct Case {
    std::string text;
    std::optional<std::string> problem;  // nullopt: taken
  };
  // Some literals are split because a hex escape takes all the hex digits that follow: "\xFF2"
  // would be read as one escape.
  const std::vector<Case> cases{
      {"SN0042", std::nullopt},
      {"Плата-0042", std::nullopt},
      {"unit \xF0\x9F\x94\xA7", std::nullopt},  // a 4-byte character
      {std::string(kDutIdMaxBytes, 'A'), std::nullopt},
      {"", std::nullopt},
      {"SN\xFF"
       "2",
       "byte 0xFF at 3 is not UTF-8"},
      {"\xC0\xAF", "byte 0xC0 at 1 is not UTF-8"},          // an overlong '/'
      {"x\xED\xA0\x80", "byte 0xED at 2 is not UTF-8"},     // a surrogate
      {"\xF4\x90\x80\x80", "byte 0xF4 at 1 is not UTF-8"},  // above U+10FFFF
      {"ab\xE2\x82", "byte 0xE2 at 3 is not UTF-8"},        // cut short
      {"\x80", "byte 0x80 at 1 is not UTF-8"},              // a stray continuation
      {"SN\x1B[2J", "byte 0x1B at 3 is a control character"},
      {"a\tb", "byte 0x09 at 2 is a control character"},
      {"a\nb", "byte 0x0A at 2 is a control character"},
      {"a\x7F", "byte 0x7F at 2 is a control character"},
      {"Ж\xC2\x85", "character U+0085 at 3 is a control character"},
      {std::string(kDutIdMaxBytes + 1, 'A'), "it is 65 bytes long; at most 64"},
      // Cyrillic takes two bytes a letter: the bound is in bytes.
      {std::string(57, 'x') + "ЖЖЖЖ", "it is 65 bytes long; at most 64"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes what is not printable, so a failure message does not itself send the
    // control bytes to the terminal.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(TextProblem(c.text, kDutIdMaxBytes), c.problem);
  }
}

TEST(TextEscapes, TerminalText_OneLineNoControlBytes) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"Плата-0042 \"x\" \\", "Плата-0042 \"x\" \\"},
      {"SN\x1B[31mred", "SN\\x1b[31mred"},
      {"row\n17 forged", "row\\n17 forged"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"bell\x07\x7F", "bell\\x07\\x7f"},
      {"SN\xFF"
       "2",
       "SN\\xff2"},
      {"\xC0\xAF", "\\xc0\\xaf"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"c1\xC2\x9B"
       "2J",
       "c1\\u009b2J"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(TerminalText(c.text), c.shown);
  }
}

// Of the controls below U+0020, XML 1.0 allows only tab, line feed and carriage return. Each byte
// that is not UTF-8 gets a replacement of its own, so a three-byte surrogate gives three; U+FFFE
// is well-formed UTF-8 that XML forbids, and gives one.
TEST(TextEscapes, XmlText_OnlyWhatXmlCanHold) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const std::vector<Case> cases{
      {"<a & 'b' \"c\">", "<a & 'b' \"c\">"},  // markup is the printer's to escape
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"Плата", "Плата"},
      {"esc\x1B", "esc" + kFffd},
      {std::string("nul\0", 4), "nul" + kFffd},
      {"SN\xFF"
       "2",
       "SN" + kFffd + "2"},
      {"\xC0\xAF", kFffd + kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"non\xEF\xBF\xBE", "non" + kFffd},  // U+FFFE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(XmlText(c.text), c.kept);
  }
}

// The apostrophe goes in front first and the quoting follows: =HYPERLINK("x","y") gets its
// apostrophe, then doubled quotes and a pair around the whole. A leading tab needs only the
// apostrophe, a leading carriage return both.
TEST(TextEscapes, CsvField_QuotedAndFormulasNeutralised) {
  struct Case {
    std::string text;
    std::string field;
  };
  const std::vector<Case> cases{
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {" spaced ", " spaced "},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},  // only a start is a formula
      {"SN\xFF", "SN" + kFffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(CsvField(c.text), c.field);
  }
}

// The result is the deepest level reached. Closing brackets with nothing open do not take the
// count below zero, so "]]]][" gives 1.
TEST(DetailsDepth, NestingCountedOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  const std::vector<Case> cases{
      {"", 0},
      {"42", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[", "{{"])", 1},
      {R"(["a\"[[", "\\"])", 1},  // escaped quotes end no string
      {"]]]][", 1},
      {"not json {", 1},
      {std::string(200'000, '['), 200'000},
  };
  for (const Case& c : cases) {
    // Shortened, or the case of 200,000 brackets would fill the failure message.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(JsonNestingDepth(c.text), c.depth);
  }
}

TEST(DetailsDepth, Written_KeptUpToTheLimit_CutBeyond) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The limit itself is still allowed, and the text must come back unchanged; one level more is
  // replaced by a text that stays within the limit and says that it was cut.
  EXPECT_EQ(BoundedDetails(nested(kDetailsMaxDepth)), nested(kDetailsMaxDepth));
  const std::string cut = BoundedDetails(nested(kDetailsMaxDepth + 1));
  EXPECT_LE(JsonNestingDepth(cut), kDetailsMaxDepth);
  EXPECT_NE(cut.find("cut"), std::string::npos) << cut;
}

}  // namespace
