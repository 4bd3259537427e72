#include "web/dashboard_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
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
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return WebError{"--token-file " + name + " cannot be read"};
  std::string token;
  // One character beyond the longest token tells a token too long from one that fits.
  char c = 0;
  while (token.size() <= kLongestToken && in.get(c) && c != '\n')
    token += c;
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
