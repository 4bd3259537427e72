// A history store that never answers: a TCP listener on the loopback interface that accepts every
// connection and says nothing on it. Given as a PostgreSQL location, it keeps libpq waiting until
// its connect_timeout. release() lets every connection go (and closes the later ones at once), so
// that whatever waits on it fails fast. Header only: the window tests and the window's benchmark
// share it; it speaks both POSIX sockets and Winsock.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/poll.h>  // not <poll.h>: the board's poll.h is on the path
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class StalledStore {
 public:
  // connect_timeout: how long libpq waits on the store (its own limit, whole seconds).
  explicit StalledStore(std::chrono::seconds connect_timeout) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // no one but this machine's programs
    socklen_t length = sizeof address;
    if (!listener_ ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    uri_ = "postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
           "/x?connect_timeout=" + std::to_string(connect_timeout.count());
    thread_ = std::thread([this] { serve(); });
  }

  ~StalledStore() {
    stopping_ = true;
    thread_.join();
  }
  StalledStore(const StalledStore&) = delete;
  StalledStore& operator=(const StalledStore&) = delete;

  const std::string& uri() const { return uri_; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }
  // Closes the connections held and, from now on, every new one as soon as it comes.
  void release() { released_ = true; }

 private:
#ifdef _WIN32
  using Handle = SOCKET;
  static constexpr Handle kNone = INVALID_SOCKET;
  static void Close(Handle handle) {
    ::closesocket(handle);
  }
  static int Poll(pollfd* watched, int count, int ms) {
    return ::WSAPoll(watched, count, ms);
  }
  // Winsock counts its users; the store is one for as long as it lives.
  struct Winsock {
    Winsock() {
      WSADATA data;
      if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("cannot start Winsock");
    }
    ~Winsock() { ::WSACleanup(); }
  } winsock_;
#else
  using Handle = int;
  static constexpr Handle kNone = -1;
  static void Close(Handle handle) {
    ::close(handle);
  }
  static int Poll(pollfd* watched, int count, int ms) {
    return ::poll(watched, count, ms);
  }
#endif

  class Socket {
   public:
    Socket() = default;
    explicit Socket(Handle handle) : handle_(handle) {}
    Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
    Socket& operator=(Socket&& other) noexcept {
      std::swap(handle_, other.handle_);
      return *this;
    }
    ~Socket() {
      if (handle_ != kNone)
        Close(handle_);
    }
    explicit operator bool() const { return handle_ != kNone; }
    Handle get() const { return handle_; }

   private:
    Handle handle_ = kNone;
  };

  // How often the listener looks at release() and the destructor while nothing comes.
  static constexpr int kWatchMs = 20;

  void serve() {
    std::vector<Socket> held;
    while (!stopping_) {
      pollfd watched{listener_.get(), POLLIN, 0};
      if (Poll(&watched, 1, kWatchMs) > 0 && (watched.revents & POLLIN) != 0) {
        Socket connection(::accept(listener_.get(), nullptr, nullptr));
        if (connection) {
          ++accepted_;
          held.push_back(std::move(connection));
        }
      }
      if (released_)
        held.clear();
    }
  }

  Socket listener_;
  std::string uri_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> released_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
