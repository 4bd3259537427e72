#include "web/dashboard_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned kNibbleBits = 4;
constexpr std::uint8_t kLowNibble = 0x0F;

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Fills bytes from the kernel's random source, waiting for it to be seeded if it is not yet.
bool FillRandom(std::span<std::uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// A descriptor closed when it goes out of scope.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0)
      (void)close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The first bytes of a regular file, up to limit: without blocking, so that a FIFO or a device
// named in its place is refused at once instead of holding the start up.
WebResult<std::string> ReadPrivateFile(const std::string& name, std::size_t limit) {
  const OpenFile file(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd() < 0)
    return WebError{"--token-file " + name + " cannot be read (" + std::strerror(errno) + ")"};
  struct stat about {};
  if (fstat(file.fd(), &about) != 0)
    return WebError{"--token-file " + name + " cannot be read (" + std::strerror(errno) + ")"};
  if (!S_ISREG(about.st_mode))
    return WebError{"--token-file " + name + " is not a regular file"};
  // As ssh does with a private key: a token others may read admits them too.
  if ((about.st_mode & (S_IRGRP | S_IROTH)) != 0)
    return WebError{"--token-file " + name +
                    " may be read by others than its owner: make it private (chmod 600)"};
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = read(file.fd(), bytes.data() + filled, limit - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return WebError{"--token-file " + name + " cannot be read (" + std::strerror(errno) + ")"};
    if (got == 0)
      break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

WebResult<std::string> MakeDashboardToken() {
  std::array<std::uint8_t, kTokenBytes> bytes{};
  if (!FillRandom(bytes))
    return WebError{std::string("no token could be made: the system's random source failed (") +
                    std::strerror(errno) + ")"};
  std::string token;
  token.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    token += kHexDigits[byte >> kNibbleBits];
    token += kHexDigits[byte & kLowNibble];
  }
  return token;
}

WebResult<std::string> ReadDashboardToken(const std::filesystem::path& file) {
  const std::string name = file.string();
  // One character beyond the longest token (and its CR) tells a token too long from one that
  // fits.
  auto bytes = ReadPrivateFile(name, kLongestToken + 2);
  if (!bytes)
    return bytes.error();
  std::string token = bytes.value().substr(0, bytes.value().find('\n'));
  if (!token.empty() && token.back() == '\r')
    token.pop_back();
  if (token.size() < kShortestToken || token.size() > kLongestToken)
    return WebError{"--token-file " + name + ": its first line must hold a token of " +
                    std::to_string(kShortestToken) + " to " + std::to_string(kLongestToken) +
                    " characters"};
  for (const char t : token) {
    if (!IsTokenChar(t))
      return WebError{"--token-file " + name +
                      ": the token may hold only letters, digits and - . _ ~"};
  }
  return token;
}
