/*
 * Checks what the path names before opening it, then reads in chunks and counts as it goes, so the
 * limit rests on the bytes really read.
 */
#include "base/bounded_file.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/utf8_path.h"

namespace {

constexpr std::size_t kReadChunk = 16 * 1024;

}  // namespace

Result<std::string, BoundedFileError> ReadBoundedFile(const std::string& path, std::size_t limit) {
  namespace fs = std::filesystem;
  const auto refused = [&path](const std::string& why) {
    return BoundedFileError{path + " " + why};
  };
  const fs::path file_path = Utf8Path(path);
  // With ec, status does not throw: a failed lookup comes back as a file type that the two tests
  // below refuse.
  std::error_code ec;
  const fs::file_status status = fs::status(file_path, ec);
  if (!fs::exists(status))
    return refused("does not exist");
  if (!fs::is_regular_file(status))
    return refused("is not a regular file");
  std::ifstream file(file_path, std::ios::binary);
  if (!file)
    return refused("cannot be read");
  // The size seen by a status may no longer hold: the read itself stops past the limit.
  std::string bytes;
  std::vector<char> chunk(kReadChunk);
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    bytes.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    // A file of exactly limit bytes passes; memory use stays within about one chunk beyond it.
    if (bytes.size() > limit)
      return refused("is larger than the " + std::to_string(limit) + " bytes it may have");
  }
  // Reaching the end sets eof and fail as well, so only bad tells a read error.
  if (file.bad())
    return refused("cannot be read");
  return bytes;
}
