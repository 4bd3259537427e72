/*
 * Points the stream at the embedded image, unpacking it first if stored compressed; without a
 * valid resource no view is set.
 */
#include "resources/firmware_image.h"

EmbeddedImageStream::EmbeddedImageStream() : resource_(QString::fromLatin1(kImageResource)) {
  if (!resource_.isValid())
    return;
  if (resource_.compressionAlgorithm() == QResource::NoCompression) {
    reset({reinterpret_cast<const std::uint8_t*>(resource_.data()),
           static_cast<std::size_t>(resource_.size())});
  } else {
    // Kept in a member because the stream's view points into this buffer.
    uncompressed_ = resource_.uncompressedData();
    reset({reinterpret_cast<const std::uint8_t*>(uncompressed_.constData()),
           static_cast<std::size_t>(uncompressed_.size())});
  }
}
