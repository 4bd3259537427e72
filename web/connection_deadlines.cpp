/*
 * Shuts connections whose deadline has passed, from a thread of its own that wakes every tick.
 * track(), rearm() and forget() change the table that thread walks, all under one mutex.
 */
#include "web/connection_deadlines.h"

#include <sys/socket.h>

ConnectionDeadlines::ConnectionDeadlines(Clock::duration limit, Clock::duration tick)
    : limit_(limit), tick_(tick), watching_([this] { watch(); }) {}

ConnectionDeadlines::~ConnectionDeadlines() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watching_.join();
}

void ConnectionDeadlines::track(const void* connection, int socket) {
  const std::lock_guard lock(mutex_);
  watched_[connection] = {socket, Clock::now() + limit_};
}

void ConnectionDeadlines::rearm(const void* connection) {
  const std::lock_guard lock(mutex_);
  // An entry that watch() has already shut and erased is not brought back.
  if (const auto found = watched_.find(connection); found != watched_.end())
    found->second.deadline = Clock::now() + limit_;
}

void ConnectionDeadlines::forget(const void* connection) {
  const std::lock_guard lock(mutex_);
  watched_.erase(connection);
}

void ConnectionDeadlines::watch() {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex while it sleeps and returns false on a tick, true on stopping.
  // With a limit of 30 s and a tick of 1 s, a connection is shut roughly 30 to 31 s after it was
  // last armed.
  while (!wake_.wait_for(lock, tick_, [this] { return stopping_; })) {
    const Clock::time_point now = Clock::now();
    for (auto it = watched_.begin(); it != watched_.end();) {
      if (it->second.deadline <= now) {
        // Shut, not closed: the socket stays the library's until it closes it, and forget()
        // comes before that, under the same lock.
        (void)shutdown(it->second.socket, SHUT_RDWR);
        it = watched_.erase(it);
      } else {
        ++it;
      }
    }
  }
}
