#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/append_file.h"
#include "cli/platform.h"

namespace {

constexpr mode_t kAppendFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;  // 0644
// O_NOFOLLOW: a link at the name is refused, not followed. O_NONBLOCK: a FIFO without a reader
// is refused at once instead of holding the program (a regular file takes no notice of it).
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string Why(int error) {
  switch (error) {
    case ELOOP:
      return "it is a symbolic link";
    case ENXIO:
      return "it is a FIFO or a device, not a regular file";
    case EISDIR:
      return "it is a folder";
    default:
      return std::strerror(error);
  }
}

}  // namespace

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

CliResult<AppendFile> AppendFile::Open(const std::string& path, std::string_view what) {
  const auto refused = [&](const std::string& why) {
    return Failure{ExitCode::Usage, "cannot open " + std::string(what) + " " + path + ": " + why};
  };
  AppendFile file;
  int fd = -1;
  do {
    fd = ::open(FilePath(path).c_str(), kOpenFlags, kAppendFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return refused(Why(errno));
  file.handle_ = fd;
  struct stat found {};
  if (::fstat(fd, &found) != 0)
    return refused(std::strerror(errno));
  if (!S_ISREG(found.st_mode))
    return refused("it is not a regular file");
  // Writes wait for the disk as a file's always do; nothing here is a FIFO any more.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

bool AppendFile::append(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string AppendFile::LastError() {
  return std::strerror(errno != 0 ? errno : EIO);
}

void AppendFile::close() {
  if (handle_ >= 0)
    ::close(static_cast<int>(std::exchange(handle_, -1)));
}
