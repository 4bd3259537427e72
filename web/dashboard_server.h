// The dashboard on the network: an HTTP server (libmicrohttpd) that hands every request to the
// Dashboard and sends its answer back, from threads of its own until stopped. Built to hold on a
// network where anyone may connect: request line and headers bounded together, a deadline for a
// whole request, connections bounded in all and for each client address, and a stop that waits
// for no client.
#pragma once

#include <memory>

#include "web/connection_deadlines.h"
#include "web/dashboard.h"
#include "web/listen_address.h"
#include "web/web_result.h"

struct MHD_Daemon;

// The bounds the server keeps, whatever its clients do.
struct ServerBounds {
  std::size_t request_bytes = 32 * 1024;  // the request line and headers together
  unsigned connections = 512;             // in all
  unsigned connections_per_address = 16;  // from one client address (a browser opens 6)
  unsigned idle_seconds = 5;              // silence on a connection before it is closed
  std::chrono::milliseconds request_deadline{10'000};  // from connect or the last answer on
                                                       // to this request's answer sent
};

class DashboardServer {
 public:
  explicit DashboardServer(Dashboard& dashboard, ServerBounds bounds = {});
  // Stops the server if it still runs.
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Listens on the address and serves from threads of its own. The port it listens on (the
  // one the system chose for port 0), or why it cannot: the port is taken, the address is not
  // this machine's.
  WebResult<int> start(const ListenAddress& listen);
  // Stops serving at once: connections still open are closed, answers under way end first.
  // Safe to call twice.
  void stop();

 private:
  struct DaemonStop {
    void operator()(MHD_Daemon* daemon) const;
  };

  Dashboard& dashboard_;
  ServerBounds bounds_;
  std::unique_ptr<ConnectionDeadlines> deadlines_;
  std::unique_ptr<MHD_Daemon, DaemonStop> daemon_;
};
