#include "firmware_image.h"

std::uint64_t EmbeddedImageStream::size() const {
  return is_open() ? static_cast<std::uint64_t>(file_.size()) : 0;
}

std::size_t EmbeddedImageStream::read(std::span<std::uint8_t> into) {
  const qint64 n =
      file_.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}
