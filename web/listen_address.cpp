/*
 * Turns the text of --listen into an IP literal, a port and two flags for loopback and wildcard,
 * and turns such an address back into a URL's host and port. Parsing splits off the port and
 * checks it before the host; each refusal goes through one helper, so its message ends with the
 * accepted forms. Nothing is resolved or bound here, and no state is kept between calls.
 */
#include "web/listen_address.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace {

constexpr std::string_view kLocalhost = "localhost";
constexpr std::string_view kIpv4Loopback = "127.0.0.1";
constexpr int kLargestPort = 65535;
constexpr std::uint8_t kIpv4LoopbackNet = 127;
constexpr std::size_t kIpv6Bytes = 16;

WebError Bad(std::string_view text, std::string_view why) {
  return {"--listen " + std::string(text) + ": " + std::string(why) +
          " (write ADDRESS:PORT, such as 127.0.0.1:8045, 0.0.0.0:8045 or [::1]:8045)"};
}

}  // namespace

ListenAddress DefaultListenAddress() {
  return {std::string(kIpv4Loopback), kDefaultDashboardPort, true, false};
}

WebResult<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon, since an IPv6 host has its own: "[::1]:8045" splits into "[::1]" and "8045".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos)
    return Bad(text, "no port");
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  int port = -1;
  const auto [end, error] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character it cannot use, so "80x" parses as 80 and is refused
  // only because end falls short.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() ||
      port < 0 || port > kLargestPort)
    return Bad(text, "the port must be a number from 0 to 65535");
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed)
    host = host.substr(1, host.size() - 2);
  ListenAddress listen;
  listen.port = port;
  if (host == kLocalhost) {
    listen.address = kIpv4Loopback;
    return listen;
  }
  listen.address = std::string(host);
  std::array<std::uint8_t, kIpv6Bytes> bytes{};
  // inet_pton takes numeric literals only, so other host names reach the final refusal, as does an
  // IPv6 address without brackets.
  if (!bracketed && inet_pton(AF_INET, listen.address.c_str(), bytes.data()) == 1) {
    listen.loopback = bytes[0] == kIpv4LoopbackNet;
    listen.wildcard = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
    return listen;
  }
  if (bracketed && inet_pton(AF_INET6, listen.address.c_str(), bytes.data()) == 1) {
    bool zero_but_last = true;
    for (std::size_t i = 0; i + 1 < kIpv6Bytes; ++i)
      zero_but_last = zero_but_last && bytes[i] == 0;
    // ::1 is fifteen zero bytes and a 1; :: is sixteen zeros.
    listen.loopback = zero_but_last && bytes[kIpv6Bytes - 1] == 1;
    listen.wildcard = zero_but_last && bytes[kIpv6Bytes - 1] == 0;
    return listen;
  }
  return Bad(text, "the address must be an IP address (an IPv6 one in brackets) or localhost");
}

std::string UrlAuthority(const ListenAddress& listen, int port) {
  const bool ipv6 = listen.address.find(':') != std::string::npos;
  return (ipv6 ? "[" + listen.address + "]" : listen.address) + ":" + std::to_string(port);
}
