/*
 * Measures and cuts text by the bytes that begin a character, without decoding: a malformed byte
 * that is no continuation still takes a column.
 */
#include "base/text_width.h"

#include "base/utf8_text.h"

std::size_t TextWidth(std::string_view text) noexcept {
  std::size_t width = 0;
  for (const char c : text)
    width += IsUtf8Continuation(c) ? 0 : 1;
  return width;
}

std::string FitText(std::string_view text, std::size_t width) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsUtf8Continuation(text[i]))
      continue;
    // Tested only where a character begins, so the cut falls after the last kept character's
    // continuation bytes.
    if (count == width)
      return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}
