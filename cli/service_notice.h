// What a service manager hears of the station (systemd's sd_notify, where the build has
// libsystemd and the station runs as a Type=notify service): that it watches for boards, that it
// is still alive (the watchdog), and that it stops. Elsewhere, and outside a service, nothing.
#pragma once

#include <chrono>

class ServiceNotice {
 public:
  ServiceNotice();

  // The station watches for boards: the service is started.
  void ready();
  // The station's loop is still turning: keeps the watchdog fed, at half its period.
  void alive();
  // The station ends: its slots leave their boards safe and keep their records.
  void stopping();

 private:
  std::chrono::microseconds watchdog_period_{0};  // 0: no watchdog asked for
  std::chrono::steady_clock::time_point last_alive_{};
};
