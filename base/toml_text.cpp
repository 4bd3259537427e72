#include "base/toml_text.h"

namespace {

enum class Lexing { Plain, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool IsAscii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether three of quote begin at i.
bool Triple(std::string_view text, std::size_t i, char quote) {
  return i + 2 < text.size() && text[i] == quote && text[i + 1] == quote && text[i + 2] == quote;
}

// The index after a multi-line string's closing quotes at i: up to two more quotes belong to its
// content.
std::size_t AfterClosing(std::string_view text, std::size_t i, char quote) {
  std::size_t end = i + 3;
  for (int extra = 0; extra < 2 && end < text.size() && text[end] == quote; ++extra)
    ++end;
  return end;
}

}  // namespace

std::optional<TomlTextProblem> FindUnsafeTomlText(std::string_view text) {
  Lexing state = Lexing::Plain;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n')
      ++line;
    switch (state) {
      case Lexing::Plain:
        if (!IsAscii(c))
          return TomlTextProblem{line,
                                 "a character outside ASCII that is not in a quoted string "
                                 "or a comment"};
        if (c == '#') {
          state = Lexing::Comment;
        } else if (Triple(text, i, '"')) {
          state = Lexing::MultiBasic;
          i += 3;
          continue;
        } else if (Triple(text, i, '\'')) {
          state = Lexing::MultiLiteral;
          i += 3;
          continue;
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
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          ++i;
        } else if (c == '"' || c == '\n') {
          state = Lexing::Plain;
        }
        break;
      case Lexing::Literal:
        if (c == '\'' || c == '\n')
          state = Lexing::Plain;
        break;
      case Lexing::MultiBasic:
        if (c == '\\' && i + 1 < text.size() && IsBlank(text[i + 1])) {
          // A line-ending backslash: the reader skips the white space after it, asking of each
          // character whether it is white space.
          std::size_t next = i + 1;
          while (next < text.size() && IsBlank(text[next])) {
            if (text[next] == '\n')
              ++line;
            ++next;
          }
          if (next < text.size() && !IsAscii(text[next]))
            return TomlTextProblem{line,
                                   "a character outside ASCII right after a line-ending "
                                   "backslash"};
          i = next;
          continue;
        }
        if (c == '\\') {
          i += 2;
          continue;
        }
        if (Triple(text, i, '"')) {
          i = AfterClosing(text, i, '"');
          state = Lexing::Plain;
          continue;
        }
        break;
      case Lexing::MultiLiteral:
        if (Triple(text, i, '\'')) {
          i = AfterClosing(text, i, '\'');
          state = Lexing::Plain;
          continue;
        }
        break;
    }
    ++i;
  }
  return std::nullopt;
}
