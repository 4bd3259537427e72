// UTF-8 read and written a character at a time, from one table of its forms: what the text
// checks, the escapes, the UTF-16 conversion and the terminal widths all count by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character at the front of text: its code point and its length in bytes, or (valid false,
// length 1) a byte that does not begin a well-formed UTF-8 sequence (a stray continuation, an
// overlong form, a surrogate, a code point above U+10FFFF, a cut sequence). text is not empty.
struct Utf8Char {
  char32_t point = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Char ReadUtf8Char(std::string_view text) noexcept;

// point (at most U+10FFFF, not a surrogate) appended to out in UTF-8.
void AppendUtf8(std::string& out, char32_t point);

// A byte after a sequence's first: it begins no character of its own.
constexpr bool IsUtf8Continuation(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
