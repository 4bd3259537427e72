// The dashboard on the network: an HTTP server (cpp-httplib) that hands every request to the
// Dashboard and sends its answer back, on a thread of its own until stopped.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "web/dashboard.h"
#include "web/listen_address.h"
#include "web/web_result.h"

namespace httplib {
class Server;
}

class DashboardServer {
 public:
  explicit DashboardServer(Dashboard& dashboard);
  // Stops the server if it still runs.
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Listens on the address and serves from a thread of its own. The port it listens on (the
  // one the system chose for port 0), or why it cannot: the port is taken, the address is not
  // this machine's.
  WebResult<int> start(const ListenAddress& listen);
  // Stops serving: requests under way are answered, the thread ends. Safe to call twice.
  void stop();

 private:
  Dashboard& dashboard_;
  std::unique_ptr<httplib::Server> server_;
  std::thread serving_;
  std::atomic<bool> served_ = false;  // the serving thread has ended
};
