#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "base/unique_fd.h"
#include "cli/report_file.h"
#include "cli/report_file_system.h"

namespace {

namespace fs = std::filesystem;

constexpr mode_t kReportFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;  // 0644
// O_EXCL makes the file new or fails; O_NOFOLLOW says so again for a link at the name.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

std::string RandomTemporaryName() {
  std::uint64_t random = 0;
  // getrandom waits only until the kernel's pool is first ready, long before a report is due.
  ssize_t got = 0;
  do {
    got = ::getrandom(&random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof random))  // a kernel without it, or a sandbox
    random = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016" PRIx64, random);
  return kTemporaryNamePrefix + std::string(hex.data()) + kTemporaryNameSuffix;
}

namespace report_file_system {

NewFile::Made NewFile::create(const fs::path& path) {
  close();
  handle_ = ::open(path.c_str(), kCreateFlags, kReportFileMode);
  if (handle_ >= 0)
    return Made::Yes;
  return errno == EEXIST ? Made::NameTaken : Made::Failed;
}

bool NewFile::write(std::string_view bytes) {
  const int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool NewFile::flush_and_close() {
  if (::fsync(static_cast<int>(handle_)) != 0)
    return false;
  // A close that reports an error is a write that failed late.
  return ::close(static_cast<int>(std::exchange(handle_, -1))) == 0;
}

void NewFile::close() {
  if (handle_ >= 0)
    ::close(static_cast<int>(std::exchange(handle_, -1)));
}

bool RenameOver(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A file system that cannot sync a folder has nothing more to do.
bool SyncFolder(const fs::path& folder) {
  const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir)
    return false;
  return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

void Remove(const fs::path& path) {
  ::unlink(path.c_str());
}

std::string LastError() {
  return std::strerror(errno);
}

}  // namespace report_file_system
