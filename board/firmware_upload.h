// Upload of a firmware image to the board's bootloader: a header with the size, then the image
// in blocks of 512 bytes. One-way: nothing is read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "device/tv7r45_device.h"

inline constexpr std::size_t kUploadBlockSize = 512;
inline constexpr int kProgressMax = 100;

// A read-only stream over the image, positioned at its first byte.
class ImageStream {
 public:
  virtual ~ImageStream() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to into.size() next bytes; returns how many were read.
  virtual std::size_t read(std::span<std::uint8_t> into) = 0;
  // The next n bytes (fewer at the end): read into scratch, or, for a stream whose bytes are
  // already in memory, a view of them with no copy.
  virtual std::span<const std::uint8_t> next(std::size_t n, std::span<std::uint8_t> scratch) {
    return scratch.first(read(scratch.first(n)));
  }
};

// An image held in memory.
class MemoryImageStream : public ImageStream {
 public:
  explicit MemoryImageStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(std::span<std::uint8_t> into) override;
  std::span<const std::uint8_t> next(std::size_t n, std::span<std::uint8_t> scratch) override;

 protected:
  MemoryImageStream() = default;
  void reset(std::span<const std::uint8_t> bytes) {
    bytes_ = bytes;
    position_ = 0;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// sent * 100 / size, rounded to the nearest whole number with a half going to the even one.
// Computed in 64 bits, so it holds for any image size; 0 for an empty image.
int ProgressPosition(std::uint64_t sent, std::uint64_t size);

// Sends the header (CMD_BEGIN_UPDATE, size, size >> 16) and the image in blocks, reporting the
// progress position after each block; when the size is a multiple of the block size a closing
// pass with an empty block reports 100 once more. Stops at the first refused report or short
// read. An empty image, or one too large to announce in 32 bits, sends nothing. True when the
// whole image was accepted.
bool UploadFirmware(THandle handle, ImageStream& image,
                    const std::function<void(int position)>& show_progress);
