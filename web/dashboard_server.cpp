#include "web/dashboard_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Enough threads that a slow answer (a summary of a big store) does not hold up the page's
// files; each reads through a store of the dashboard's pool.
constexpr unsigned kServingThreads = 4;
constexpr int kListenBacklog = 128;
constexpr std::chrono::milliseconds kDeadlineTick{100};

// A socket closed when it goes out of scope, unless handed on.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0)
      (void)close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string ListenFailure(const ListenAddress& listen, int why) {
  std::string message = "cannot listen on " + UrlAuthority(listen, listen.port);
  if (why == EADDRINUSE)
    message += ": the port is in use by another program";
  else if (why == EADDRNOTAVAIL)
    message += ": the address is not one of this machine's";
  else if (why == EACCES)
    message += ": this user may not listen on that port";
  else if (why != 0)
    message += std::string(": ") + std::strerror(why);
  return message;
}

// A socket listening on the address (made here, so that a failure has its own reason), and the
// port it listens on.
WebResult<std::pair<int, int>> ListenOn(const ListenAddress& listen) {
  sockaddr_storage address{};
  socklen_t length = 0;
  const bool ipv6 = listen.address.find(':') != std::string::npos;
  if (ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<std::uint16_t>(listen.port));
    if (inet_pton(AF_INET6, listen.address.c_str(), &in6.sin6_addr) != 1)
      return WebError{ListenFailure(listen, EADDRNOTAVAIL)};
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<std::uint16_t>(listen.port));
    if (inet_pton(AF_INET, listen.address.c_str(), &in4.sin_addr) != 1)
      return WebError{ListenFailure(listen, EADDRNOTAVAIL)};
    length = sizeof in4;
  }
  Socket sock(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd() < 0)
    return WebError{ListenFailure(listen, errno)};
  // A quick restart after a stop, and no more: SO_REUSEPORT would let a second listener share
  // the port, whoever started it.
  int yes = 1;
  (void)setsockopt(sock.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (ipv6)
    (void)setsockopt(sock.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(sock.fd(), kListenBacklog) != 0)
    return WebError{ListenFailure(listen, errno)};
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (getsockname(sock.fd(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
    return WebError{ListenFailure(listen, errno)};
  const int port =
      ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                        : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  return std::pair{sock.release(), port};
}

MHD_Result AddParam(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<WebRequest*>(cls)->params.emplace_back(key, value != nullptr ? value : "");
  return MHD_YES;
}

std::string HeaderOf(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value != nullptr ? value : "";
}

WebRequest RequestOf(MHD_Connection* connection, const char* url, const char* method) {
  WebRequest made;
  made.method = method;
  made.path = url;
  (void)MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddParam, &made);
  made.host = HeaderOf(connection, MHD_HTTP_HEADER_HOST);
  made.authorization = HeaderOf(connection, MHD_HTTP_HEADER_AUTHORIZATION);
  made.cookie = HeaderOf(connection, MHD_HTTP_HEADER_COOKIE);
  return made;
}

// Every request is answered on its first call, once its headers are in: a body is never read
// (the dashboard takes none; a request that sent one has its connection closed).
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload_data*/,
                  std::size_t* /*upload_data_size*/, void** /*request_context*/) {
  auto& dashboard = *static_cast<Dashboard*>(cls);
  const WebResponse answer = dashboard.respond(RequestOf(connection, url, method));
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr)
    return MHD_NO;
  if (!answer.content_type.empty())
    (void)MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                  answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers)
    (void)MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

void ConnectionEvent(void* cls, MHD_Connection* connection, void** /*socket_context*/,
                     MHD_ConnectionNotificationCode event) {
  auto& deadlines = *static_cast<ConnectionDeadlines*>(cls);
  if (event == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr)
      deadlines.track(connection, info->connect_fd);
  } else {
    deadlines.forget(connection);
  }
}

void RequestEnded(void* cls, MHD_Connection* connection, void** /*request_context*/,
                  MHD_RequestTerminationCode /*why*/) {
  static_cast<ConnectionDeadlines*>(cls)->rearm(connection);
}

}  // namespace

void DashboardServer::DaemonStop::operator()(MHD_Daemon* daemon) const {
  MHD_stop_daemon(daemon);
}

DashboardServer::DashboardServer(Dashboard& dashboard, ServerBounds bounds)
    : dashboard_(dashboard), bounds_(bounds) {}

DashboardServer::~DashboardServer() {
  stop();
}

WebResult<int> DashboardServer::start(const ListenAddress& listen) {
  // The running server's callbacks hold its deadlines: a second start would free them under it.
  if (daemon_)
    return WebError{"the dashboard is already serving"};
  auto listening = ListenOn(listen);
  if (!listening)
    return listening.error();
  Socket sock(listening.value().first);
  deadlines_ = std::make_unique<ConnectionDeadlines>(bounds_.request_deadline, kDeadlineTick);
  const bool ipv6 = listen.address.find(':') != std::string::npos;
  const unsigned flags =
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC | (ipv6 ? unsigned{MHD_USE_IPv6} : 0U);
  daemon_.reset(MHD_start_daemon(
      flags, 0, nullptr, nullptr, Answer, &dashboard_, MHD_OPTION_LISTEN_SOCKET, sock.fd(),
      MHD_OPTION_THREAD_POOL_SIZE, kServingThreads, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      bounds_.request_bytes, MHD_OPTION_CONNECTION_LIMIT, bounds_.connections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, bounds_.connections_per_address,
      MHD_OPTION_CONNECTION_TIMEOUT, bounds_.idle_seconds, MHD_OPTION_NOTIFY_CONNECTION,
      ConnectionEvent, deadlines_.get(), MHD_OPTION_NOTIFY_COMPLETED, RequestEnded,
      deadlines_.get(), MHD_OPTION_END));
  if (!daemon_) {
    deadlines_.reset();
    return WebError{"cannot listen on " + UrlAuthority(listen, listen.port) +
                    ": the HTTP server did not start"};
  }
  (void)sock.release();  // the server's now: it closes it when stopped
  return listening.value().second;
}

void DashboardServer::stop() {
  daemon_.reset();
  deadlines_.reset();
}
