#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "device/trace_file.h"

namespace {

constexpr mode_t kTraceFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;  // 0644
// No link is followed; O_NONBLOCK keeps a FIFO without a reader from holding the open, and the
// check below refuses one with a reader.
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

class PosixTraceFile final : public TraceFile {
 public:
  explicit PosixTraceFile(UniqueFd fd) : fd_(std::move(fd)) {}

  bool write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        return false;
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }

 private:
  UniqueFd fd_;
};

}  // namespace

Result<std::unique_ptr<TraceFile>, TraceFileError> OpenTraceFile(
    const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), kOpenFlags, kTraceFileMode));
  if (!fd) {
    if (errno == ELOOP)
      return TraceFileError{"it is a symbolic link"};
    if (errno == ENXIO)
      return TraceFileError{"it is not a regular file"};
    return TraceFileError{std::strerror(errno)};
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return TraceFileError{std::strerror(errno)};
  if (!S_ISREG(status.st_mode))
    return TraceFileError{"it is not a regular file"};
  // Emptied only once it is known to be a regular file of its own name.
  if (::ftruncate(fd.get(), 0) != 0)
    return TraceFileError{std::strerror(errno)};
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return TraceFileError{std::strerror(errno)};
  return std::unique_ptr<TraceFile>(std::make_unique<PosixTraceFile>(std::move(fd)));
}
