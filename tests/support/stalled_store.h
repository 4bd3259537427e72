// A history store that never answers: a TCP listener on the loopback interface that accepts every
// connection and says nothing on it. Given as a PostgreSQL location, it keeps libpq waiting until
// its connect_timeout. release() lets every connection go (and closes the later ones at once), so
// that whatever waits on it fails fast. Header only: the window tests and the window's benchmark
// share it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/poll.h>  // not <poll.h>: the board's poll.h is on the path
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

class StalledStore {
 public:
  // connect_timeout: how long libpq waits on the store (its own limit, whole seconds).
  explicit StalledStore(std::chrono::seconds connect_timeout) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // no one but this machine's programs
    socklen_t length = sizeof address;
    std::array<int, 2> wake{-1, -1};
    if (!listener_ ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake.data(), O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    wake_read_.reset(wake[0]);
    wake_write_.reset(wake[1]);
    uri_ = "postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
           "/x?connect_timeout=" + std::to_string(connect_timeout.count());
    thread_ = std::thread([this] { serve(); });
  }

  ~StalledStore() {
    stopping_ = true;
    wake();
    thread_.join();
  }
  StalledStore(const StalledStore&) = delete;
  StalledStore& operator=(const StalledStore&) = delete;

  const std::string& uri() const { return uri_; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }
  // Closes the connections held and, from now on, every new one as soon as it comes.
  void release() {
    released_ = true;
    wake();
  }

 private:
  void wake() {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wake_write_.get(), &byte, 1);
  }

  void serve() {
    std::vector<UniqueFd> held;
    while (!stopping_) {
      std::array<pollfd, 2> watched{{{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}}};
      if (::poll(watched.data(), watched.size(), -1) < 0)
        continue;
      if ((watched[1].revents & POLLIN) != 0) {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(wake_read_.get(), &byte, 1);
      }
      if ((watched[0].revents & POLLIN) != 0) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection) {
          ++accepted_;
          held.push_back(std::move(connection));
        }
      }
      if (released_)
        held.clear();
    }
  }

  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::string uri_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> released_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
