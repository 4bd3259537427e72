/*
 * Sends an image as one header command followed by data blocks, and gives up at the first failure
 * without any attempt to resume. UploadFirmware pulls each block from the stream, which keeps its
 * own position, so the stream must stand at its first byte when the upload starts.
 */
#include "board/firmware_upload.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

constexpr unsigned kSizeHighShift = 16;

}  // namespace

std::size_t MemoryImageStream::read(std::span<std::uint8_t> into) {
  const std::size_t n = std::min(into.size(), bytes_.size() - position_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, into.begin());
  position_ += n;
  return n;
}

// The scratch buffer stays unused; the view points into the image's own memory and lasts only as
// long as that does.
std::span<const std::uint8_t> MemoryImageStream::next(std::size_t n, std::span<std::uint8_t>) {
  const auto view = bytes_.subspan(position_, std::min(n, bytes_.size() - position_));
  position_ += view.size();
  return view;
}

int ProgressPosition(std::uint64_t sent, std::uint64_t size) {
  if (size == 0)
    return 0;
  const std::uint64_t scaled = sent * kProgressMax;
  std::uint64_t quotient = scaled / size;
  const std::uint64_t twice_remainder = 2 * (scaled % size);
  // Comparing twice the remainder with size avoids fractions. 1 of 8 gives 12 remainder 4, a tie,
  // and stays 12; 3 of 8 gives 37 remainder 4 and goes to 38.
  if (twice_remainder > size || (twice_remainder == size && quotient % 2 == 1))
    ++quotient;
  return static_cast<int>(quotient);
}

bool UploadFirmware(THandle handle, ImageStream& image,
                    const std::function<void(int position)>& show_progress) {
  const std::uint64_t size = image.size();
  // The header announces the size in 32 bits; an empty image has nothing to announce.
  if (size == 0 || size > std::numeric_limits<std::uint32_t>::max())
    return false;
  const auto size32 = static_cast<std::uint32_t>(size);
  if (!SendCommand(handle, {CMD_BEGIN_UPDATE, size32, size32 >> kSizeHighShift}))
    return false;

  std::array<std::uint8_t, kUploadBlockSize> block;
  std::uint64_t sent = 0;
  std::size_t n = 0;
  do {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(size - sent, kUploadBlockSize));
    const auto chunk = image.next(n, block);
    // A chunk shorter than asked means the stream ended before its announced size.
    if (chunk.size() != n || !SendData(handle, chunk))
      return false;
    sent += n;
    show_progress(ProgressPosition(sent, size));
  } while (n == kUploadBlockSize);
  return true;
}
