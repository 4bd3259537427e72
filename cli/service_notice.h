// What a service manager hears of the station (systemd's sd_notify, where the build has
// libsystemd and the station runs as a Type=notify service): that it watches for boards, that it
// is still alive (the watchdog), and that it stops. Elsewhere, and outside a service, nothing.
// The messages go out from a thread of their own: a manager that stops reading its socket holds
// that thread, never the station's loop or its stop.
#pragma once

#include <chrono>
#include <memory>

class ServiceNotice {
 public:
  ServiceNotice();
  // Says the station stops, if it still can without waiting.
  ~ServiceNotice();
  ServiceNotice(const ServiceNotice&) = delete;
  ServiceNotice& operator=(const ServiceNotice&) = delete;

  // The station watches for boards: the service is started.
  void ready();
  // The station's loop is still turning: keeps the watchdog fed, at half its period.
  void alive();
  // The station ends: its slots leave their boards safe and keep their records.
  void stopping();

  struct Sender;

 private:
  std::shared_ptr<Sender> sender_;                // null outside a service
  std::chrono::microseconds watchdog_period_{0};  // 0: no watchdog asked for
  std::chrono::steady_clock::time_point last_alive_{};
};
