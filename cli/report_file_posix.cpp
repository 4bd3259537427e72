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

#include "cli/platform.h"
#include "cli/report_file.h"

namespace {

namespace fs = std::filesystem;

constexpr mode_t kReportFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;  // 0644
// O_EXCL makes the file new or fails; O_NOFOLLOW says so again for a link at the name.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// An open file descriptor, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Closes now; false when the close reports an error (a write that failed late).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::string LastError() {
  return std::strerror(errno);
}

bool WriteAll(int fd, std::string_view bytes) {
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

// Makes a new file in folder under the first name of `names` that nothing holds; invalid (errno
// set) when none could be made.
Descriptor CreateTemporary(const fs::path& folder, const TemporaryNames& names, fs::path& made) {
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    made = folder / names();
    Descriptor file(::open(made.c_str(), kCreateFlags, kReportFileMode));
    if (file.valid() || errno != EEXIST)
      return file;
  }
  return Descriptor(-1);
}

// Makes the rename itself survive a crash; a file system that cannot sync a folder has nothing
// more to do.
bool SyncFolder(const fs::path& folder) {
  const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return false;
  return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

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

CliResult<> ReplaceFileStreamed(const std::string& path, const DocumentSource& source,
                                const TemporaryNames& names) {
  const auto cannot_write = [&path](const std::string& why) {
    return Failure{ExitCode::Usage, "cannot write " + path + ": " + why};
  };
  const fs::path target = FilePath(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temporary;
  Descriptor file = CreateTemporary(folder, names, temporary);
  if (!file.valid())
    return cannot_write(errno == EEXIST ? kNamesTaken : LastError());
  // The temporary file is ours from here: every failure removes it.
  const auto discard = [&](const std::string& why) {
    ::unlink(temporary.c_str());
    return cannot_write(why);
  };
  int write_errno = 0;
  const CliResult<> produced = source([&](std::string_view bytes) {
    if (write_errno == 0 && !WriteAll(file.get(), bytes))
      write_errno = errno;
    return write_errno == 0;
  });
  if (write_errno != 0)
    return discard(std::strerror(write_errno));
  if (!produced)
    return discard(produced.error().message);
  if (::fsync(file.get()) != 0 || !file.close())
    return discard(LastError());
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return discard(LastError());
  if (!SyncFolder(folder))
    return cannot_write("its folder could not be synced: " + LastError());
  return {};
}
