#include "stop_request.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) {
  stop_requested.store(true);
}

}  // namespace

void InstallStopHandlers() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

bool StopRequested() {
  return stop_requested.load();
}

void RequestStop(bool requested) {
  stop_requested.store(requested);
}
