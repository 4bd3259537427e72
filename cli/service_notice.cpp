#include "cli/service_notice.h"

#if TV7R45_SYSTEMD
#include <systemd/sd-daemon.h>

#include <cstdint>
#endif

namespace {

void Notify([[maybe_unused]] const char* state) {
#if TV7R45_SYSTEMD
  // Outside a service (no NOTIFY_SOCKET) this does nothing; a failure is not the station's.
  (void)sd_notify(0, state);
#endif
}

}  // namespace

ServiceNotice::ServiceNotice() {
#if TV7R45_SYSTEMD
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) > 0)
    watchdog_period_ = std::chrono::microseconds(usec);
#endif
}

void ServiceNotice::ready() {
  Notify("READY=1\nSTATUS=watching for boards");
  last_alive_ = std::chrono::steady_clock::now();
}

void ServiceNotice::alive() {
  if (watchdog_period_.count() == 0)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_alive_ < watchdog_period_ / 2)
    return;
  last_alive_ = now;
  Notify("WATCHDOG=1");
}

void ServiceNotice::stopping() {
  Notify("STOPPING=1\nSTATUS=stopping: boards left safe");
}
