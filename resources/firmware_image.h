// The firmware image the program carries, read as a stream from the program's resources.
#pragma once

#include <QFile>

#include "firmware.h"
#include "firmware_upload.h"

class EmbeddedImageStream final : public ImageStream {
 public:
  // Opens the embedded image read-only at its first byte; is_open() tells whether that worked.
  EmbeddedImageStream() : file_(kImageResource) { file_.open(QIODevice::ReadOnly); }

  bool is_open() const { return file_.isOpen(); }
  std::uint64_t size() const override;
  std::size_t read(std::span<std::uint8_t> into) override;

 private:
  QFile file_;
};
