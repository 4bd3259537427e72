#include "web/dashboard_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Long enough for a browser on a slow network, short enough that a stop is not held up long by
// connections kept open.
constexpr time_t kKeepAliveSeconds = 5;
constexpr time_t kReadTimeoutSeconds = 10;
constexpr std::chrono::milliseconds kStartPoll{1};

WebRequest RequestOf(const httplib::Request& request) {
  WebRequest made;
  made.method = request.method;
  made.path = request.path;
  for (const auto& [name, value] : request.params)
    made.params.emplace_back(name, value);
  made.host = request.get_header_value("Host");
  made.authorization = request.get_header_value("Authorization");
  made.cookie = request.get_header_value("Cookie");
  return made;
}

}  // namespace

DashboardServer::DashboardServer(Dashboard& dashboard) : dashboard_(dashboard) {}

DashboardServer::~DashboardServer() {
  stop();
}

WebResult<int> DashboardServer::start(const ListenAddress& listen) {
  server_ = std::make_unique<httplib::Server>();
  // The library's default also sets SO_REUSEPORT, which would let a second listener share the
  // port, whoever started it: only a quick restart after a stop is allowed.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  server_->set_read_timeout(kReadTimeoutSeconds, 0);
  // Every request is answered here, whatever its method or path: the library's own routes and
  // file handlers are never reached.
  server_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        const WebResponse answer = dashboard_.respond(RequestOf(request));
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers)
          response.set_header(name, value);
        response.set_content(answer.body, answer.content_type);
        return httplib::Server::HandlerResponse::Handled;
      });
  errno = 0;
  int port = listen.port;
  bool bound = false;
  if (port == 0) {
    port = server_->bind_to_any_port(listen.address);
    bound = port > 0;
  } else {
    bound = server_->bind_to_port(listen.address, port);
  }
  if (!bound) {
    const int why = errno;
    server_.reset();
    std::string message = "cannot listen on " + UrlAuthority(listen, listen.port);
    if (why == EADDRINUSE)
      message += ": the port is in use by another program";
    else if (why == EADDRNOTAVAIL)
      message += ": the address is not one of this machine's";
    else if (why == EACCES)
      message += ": this user may not listen on that port";
    else if (why != 0)
      message += std::string(": ") + std::strerror(why);
    return WebError{message};
  }
  served_ = false;
  serving_ = std::thread([this, server = server_.get()] {
    server->listen_after_bind();
    served_ = true;
  });
  // A stop is heard only once the server runs: until then it would be lost.
  while (!server_->is_running() && !served_)
    std::this_thread::sleep_for(kStartPoll);
  return port;
}

void DashboardServer::stop() {
  if (server_)
    server_->stop();
  if (serving_.joinable())
    serving_.join();
  server_.reset();
}
