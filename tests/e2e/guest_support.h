// What the guest tests share: the program's real platform layer and watcher bound as the program
// binds them when started without options, and waits that run the Qt event loop.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "device/linux/hidapi_platform.h"
#include "device/linux/udev_notifier.h"

// The udev daemon's control socket: while it exists the watcher listens to udev's events.
inline constexpr char kUdevControlSocket[] = "/run/udev/control";
inline constexpr char kUhidNode[] = "/dev/uhid";

// Long enough for an arrival or removal to travel kernel -> udev daemon -> watcher in a guest
// without hardware acceleration, on a host that other work shares.
inline constexpr std::chrono::milliseconds kEventWait{30000};

// Binds hidapi and udev notifications for the lifetime of the object.
class RealHidBinding {
 public:
  RealHidBinding();
  ~RealHidBinding();
  RealHidBinding(const RealHidBinding&) = delete;
  RealHidBinding& operator=(const RealHidBinding&) = delete;

  HidapiPlatform& hid() { return hid_; }

 private:
  HidapiPlatform hid_;
  UdevNotifier notifier_;
};

// Runs the Qt event loop until done() holds or timeout has passed; returns done().
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kEventWait);

// app_dev and boot_dev as the window sets them up: the board's ids, nothing connected.
void ResetDeviceRecords();

// Prints one measured figure on its own line, for the run's summary.
void PrintFigure(const std::string& text);
