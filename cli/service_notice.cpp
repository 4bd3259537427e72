#include "cli/service_notice.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#if TV7R45_SYSTEMD
#include <systemd/sd-daemon.h>

#include <cstdint>
#endif

namespace {

constexpr char kReady[] = "READY=1\nSTATUS=watching for boards";
constexpr char kAlive[] = "WATCHDOG=1";
constexpr char kStopping[] = "STOPPING=1\nSTATUS=stopping: boards left safe";
// Messages not yet sent beyond this are dropped: a manager that reads none needs no more.
constexpr std::size_t kMostWaiting = 16;
// As the station ends, its last messages are given this long to go out, and no longer.
constexpr std::chrono::milliseconds kLastWordsWait{250};

}  // namespace

// The messages to send and the thread that sends them; shared with that thread, which may
// outlive the notice while the manager holds it.
struct ServiceNotice::Sender {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable sent;
  std::deque<std::string> waiting;
  bool sending = false;
  bool done = false;

  void put(std::string message) {
    {
      const std::lock_guard lock(mutex);
      if (waiting.size() < kMostWaiting)
        waiting.push_back(std::move(message));
    }
    wake.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return done || !waiting.empty(); });
      if (waiting.empty())
        return;
      const std::string message = std::move(waiting.front());
      waiting.pop_front();
      sending = true;
      lock.unlock();
#if TV7R45_SYSTEMD
      // A failure is not the station's: the manager may have gone.
      (void)sd_notify(0, message.c_str());
#endif
      lock.lock();
      sending = false;
      sent.notify_all();
    }
  }
};

ServiceNotice::ServiceNotice() {
#if TV7R45_SYSTEMD
  if (std::getenv("NOTIFY_SOCKET") == nullptr)
    return;
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0)
    watchdog_period_ = std::chrono::microseconds(usec);
  sender_ = std::make_shared<Sender>();
  // Detached: at the end a manager that does not read may hold it; the process ends all the same.
  std::thread([sender = sender_] { sender->run(); }).detach();
#endif
}

ServiceNotice::~ServiceNotice() {
  if (!sender_)
    return;
  std::unique_lock lock(sender_->mutex);
  sender_->done = true;
  sender_->wake.notify_one();
  (void)sender_->sent.wait_for(lock, kLastWordsWait,
                               [this] { return sender_->waiting.empty() && !sender_->sending; });
}

void ServiceNotice::ready() {
  last_alive_ = std::chrono::steady_clock::now();
  if (sender_)
    sender_->put(kReady);
}

void ServiceNotice::alive() {
  if (!sender_ || watchdog_period_.count() == 0)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_alive_ < watchdog_period_ / 2)
    return;
  last_alive_ = now;
  sender_->put(kAlive);
}

void ServiceNotice::stopping() {
  if (sender_)
    sender_->put(kStopping);
}
