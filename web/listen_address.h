// Where the dashboard listens: an IP address and a port, as --listen gives them.
#pragma once

#include <string>
#include <string_view>

#include "web/web_result.h"

inline constexpr int kDefaultDashboardPort = 8045;

struct ListenAddress {
  std::string address;               // an IPv4 or IPv6 literal, without brackets
  int port = kDefaultDashboardPort;  // 0: any free port
  bool loopback = true;              // only this machine can reach it
  bool wildcard = false;             // every address of this machine (0.0.0.0, ::)
};

// The loopback listener that serves when --listen is not given.
ListenAddress DefaultListenAddress();

// "127.0.0.1:8045", "[::1]:8045", "0.0.0.0:8045", "localhost:8045" (127.0.0.1). Host names
// other than localhost are refused: what they resolve to can change under the listener.
WebResult<ListenAddress> ParseListenAddress(std::string_view text);

// The address as a URL's host and port: "127.0.0.1:8045", "[::1]:8045".
std::string UrlAuthority(const ListenAddress& listen, int port);
