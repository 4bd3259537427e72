#include "base/text_width.h"

namespace {

// The bytes after a UTF-8 sequence's first: they add no column.
bool ContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::size_t TextWidth(std::string_view text) noexcept {
  std::size_t width = 0;
  for (const char c : text)
    width += ContinuationByte(c) ? 0 : 1;
  return width;
}

std::string FitText(std::string_view text, std::size_t width) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ContinuationByte(text[i]))
      continue;
    if (count == width)
      return std::string(text.substr(0, i));
    ++count;
  }
  return std::string(text);
}
