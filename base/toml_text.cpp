/*
 * Copies TOML text through a state machine that tracks comments and the four kinds of string,
 * because what becomes of a non-ASCII character depends on where it stands. Such characters are
 * handled first and leave the state alone; ASCII bytes are copied unchanged and drive the
 * transitions. The first problem ends the scan with the current line, and the output so far is
 * dropped.
 */
#include "base/toml_text.h"

#include <cstdio>

#include "base/utf8_text.h"

namespace {

enum class Lexing { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool IsAscii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// Whether three of quote begin at i.
bool Triple(std::string_view text, std::size_t i, char quote) {
  return i + 2 < text.size() && text[i] == quote && text[i + 1] == quote && text[i + 2] == quote;
}

// A code point as a TOML escape.
std::string Escape(char32_t point) {
  char escape[12];
  if (point <= 0xFFFF)
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(point));
  else
    std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(point));
  return escape;
}

}  // namespace

Result<std::string, TomlTextProblem> AsciiTomlText(std::string_view text) {
  std::string out;
  // A starting size only: an escape is longer than what it replaces (the two bytes of U+00E9
  // become six), so out may still grow.
  out.reserve(text.size());
  Lexing state = Lexing::Plain;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!IsAscii(c)) {
      const Utf8Char read = ReadUtf8Char(text.substr(i));
      if (!read.valid)
        return TomlTextProblem{line, "bytes that are not UTF-8"};
      switch (state) {
        case Lexing::Basic:
        case Lexing::MultiBasic:
          out += Escape(read.point);
          break;
        case Lexing::Comment:
          out += '?';
          break;
        case Lexing::Literal:
        case Lexing::MultiLiteral:
          return TomlTextProblem{line,
                                 "a character outside ASCII in a single-quoted string: "
                                 "write that text in double quotes"};
        case Lexing::Plain:
          return TomlTextProblem{line,
                                 "a character outside ASCII that is not in a quoted "
                                 "string or a comment"};
      }
      i += read.length;
      continue;
    }
    if (c == '\n')
      ++line;
    // How many ASCII bytes this step copies: 1 as a rule, 2 for a backslash with the character it
    // escapes, 3 for a triple quote.
    std::size_t taken = 1;
    switch (state) {
      case Lexing::Plain:
        // Triple quotes are tested before single ones. Otherwise """ would read as an empty string
        // and the start of a Basic one, which the next line break would end while the real string
        // goes on.
        if (c == '#') {
          state = Lexing::Comment;
        } else if (Triple(text, i, '"')) {
          state = Lexing::MultiBasic;
          taken = 3;
        } else if (Triple(text, i, '\'')) {
          state = Lexing::MultiLiteral;
          taken = 3;
        } else if (c == '"') {
          state = Lexing::Basic;
        } else if (c == '\'') {
          state = Lexing::Literal;
        }
        break;
      case Lexing::Comment:
        if (c == '\n')
          state = Lexing::Plain;
        break;
      case Lexing::Basic:
        // An escape takes the next character with it (a quote, a backslash), unless it ends the
        // line, which the reader refuses.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n' && IsAscii(text[i + 1]))
          taken = 2;
        else if (c == '"' || c == '\n')
          state = Lexing::Plain;
        break;
      case Lexing::Literal:
        // A backslash is an ordinary character here, so the next quote closes the string. A line
        // break closes it too, so that an unclosed string does not change how the following lines
        // are read.
        if (c == '\'' || c == '\n')
          state = Lexing::Plain;
        break;
      case Lexing::MultiBasic:
        // An escaped quote goes with its backslash, so it cannot count towards the closing three:
        // in \"""" the first quote belongs to the escape and the other three end the string. A
        // line break leaves this state as it is.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n' && IsAscii(text[i + 1])) {
          taken = 2;
        } else if (Triple(text, i, '"')) {
          state = Lexing::Plain;
          taken = 3;
        }
        break;
      case Lexing::MultiLiteral:
        if (Triple(text, i, '\'')) {
          state = Lexing::Plain;
          taken = 3;
        }
        break;
    }
    for (std::size_t k = 0; k < taken && i + k < text.size(); ++k) {
      if (k > 0 && text[i + k] == '\n')
        ++line;
      out += text[i + k];
    }
    i += taken;
  }
  return out;
}
