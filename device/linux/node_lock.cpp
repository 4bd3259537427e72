#include "device/linux/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

constexpr char kLockTable[] = "/proc/locks";

// The kernel keeps a program's name short (15 bytes); a longer read is no name it wrote.
constexpr std::size_t kProgramNameMax = 64;

// The name any process may give itself: raw bytes, shown only through an escape by the callers.
std::string ProgramName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::array<char, kProgramNameMax> text{};
  comm.read(text.data(), text.size());
  const std::string_view read(text.data(), static_cast<std::size_t>(comm.gcount()));
  return std::string(read.substr(0, read.find('\n')));
}

}  // namespace

NodeLock NodeLock::Take(const std::string& node) {
  NodeLock lock;
  // Read/write, as the device itself is opened: a node we may not use is Denied here already.
  UniqueFd fd{::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK)};
  if (!fd) {
    lock.error_ = errno == EACCES || errno == EPERM                      ? OpenError::Denied
                  : errno == ENOENT || errno == ENODEV || errno == ENXIO ? OpenError::NotFound
                                                                         : OpenError::Failed;
    return lock;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    lock.error_ = errno == EWOULDBLOCK ? OpenError::Busy : OpenError::Failed;
    if (lock.error_ == OpenError::Busy)
      lock.holder_ = FindFlockHolder(node);
    return lock;
  }
  lock.fd_ = std::move(fd);
  return lock;
}

int FlockHolderPid(const std::string& line, unsigned major, unsigned minor, unsigned long ino) {
  // "1: FLOCK  ADVISORY  WRITE 1234 00:05:321 0 EOF"; blocked waiters carry "->" and are no
  // holders.
  std::istringstream in(line);
  std::string ordinal, kind, mode, access, file;
  int pid = 0;
  if (!(in >> ordinal >> kind) || kind == "->" || kind != "FLOCK")
    return 0;
  if (!(in >> mode >> access >> pid >> file))
    return 0;
  unsigned file_major = 0, file_minor = 0;
  unsigned long file_ino = 0;
  if (std::sscanf(file.c_str(), "%x:%x:%lu", &file_major, &file_minor, &file_ino) != 3)
    return 0;
  return file_major == major && file_minor == minor && file_ino == ino ? pid : 0;
}

DeviceHolder FindFlockHolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {};
  std::ifstream table(kLockTable);
  for (std::string line; std::getline(table, line);) {
    const int pid = FlockHolderPid(line, major(st.st_dev), minor(st.st_dev), st.st_ino);
    if (pid > 0)
      return {ProgramName(pid), pid};
  }
  return {};
}
