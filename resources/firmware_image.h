// The firmware image the program carries, read as a stream from the program's resources.
#pragma once

#include <QByteArray>
#include <QResource>

#include "board/firmware_upload.h"
#include "resources/firmware.h"

// The embedded image, positioned at its first byte. Its bytes stay where the program carries
// them; the stream hands out views of them.
class EmbeddedImageStream final : public MemoryImageStream {
 public:
  EmbeddedImageStream();

  // Whether the program carries an image at all.
  bool is_open() const { return resource_.isValid(); }

 private:
  QResource resource_;
  QByteArray uncompressed_;  // only for an image that the build stored compressed
};
