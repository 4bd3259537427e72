/*
 * Holds one process-wide flag that the stop handler sets and callers poll.
 */
#include "cli/stop_request.h"

#include <atomic>

#include "cli/platform.h"

namespace {

std::atomic<bool> stop_requested{false};
// A signal handler may only use an atomic that takes no lock.
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStop() {
  stop_requested.store(true);
}

}  // namespace

void InstallStopHandlers() {
  InstallStopSignals(OnStop);
}

bool StopRequested() {
  return stop_requested.load();
}

void RequestStop(bool requested) {
  stop_requested.store(requested);
}
