// A deadline for each request as a whole, not only for each read: a client that sends a byte now
// and then, or reads its answer as slowly, has its connection shut once the deadline passes. The
// HTTP library closes a connection shut so; this only watches the clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class ConnectionDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  // A watch that checks every tick for a request older than limit.
  ConnectionDeadlines(Clock::duration limit, Clock::duration tick);
  ~ConnectionDeadlines();
  ConnectionDeadlines(const ConnectionDeadlines&) = delete;
  ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

  // A connection accepted: its first request has the limit from now.
  void track(const void* connection, int socket);
  // A request answered: the next one on the same connection has the limit from now.
  void rearm(const void* connection);
  // A connection closed: its socket is never touched again from here.
  void forget(const void* connection);

 private:
  struct Watched {
    int socket;
    Clock::time_point deadline;
  };
  void watch();

  const Clock::duration limit_;
  const Clock::duration tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<const void*, Watched> watched_;
  std::thread watching_;
};
