// Texts that come from outside (a user's options, a board's serial number) checked where they
// enter, so that every report and record can hold them: UTF-8, no control characters, a bounded
// length. The decoding step is shared with the escapes of text_escape.h.
#pragma once

#include <cstddef>
#include <optional>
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

// C0 controls, DEL and the C1 controls.
bool IsControlChar(char32_t point) noexcept;

// The longest texts a user may give, in bytes.
inline constexpr std::size_t kDutIdMaxBytes = 64;

// Why text cannot be taken, naming the first offending byte and its position counted from 1
// ("byte 0xFF at 3 is not UTF-8", "byte 0x1B at 1 is a control character", "it is 65 bytes
// long; at most 64"); nullopt when it is UTF-8 without control characters and at most max_bytes
// long.
std::optional<std::string> TextProblem(std::string_view text, std::size_t max_bytes);
