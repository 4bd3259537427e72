// A udev monitor of one subsystem, without any event loop: the owner polls its descriptor (the
// command line's event source) or has its event loop watch it (the window's notifier).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_change.h"

struct udev;
struct udev_monitor;

// The udev subsystem whose nodes stand for interfaces of class cls; none for an unknown class.
std::optional<std::string_view> SubsystemForClass(const TGUID& cls);

// What a udev event means to a watcher of `wanted` subsystem: only "add" and "remove" of that
// subsystem are arrivals and removals; "change", "bind" and the rest mean nothing.
std::optional<TDeviceOperation> OperationForEvent(std::string_view subsystem,
                                                  std::string_view action, std::string_view wanted);

// The udev daemon works on the events of different devices in parallel and may pass them on out
// of the kernel's order: a board that restarts can be heard arriving before its removal. A late
// event is passed on and then the newest one again, so that the owner ends where the kernel's
// order would have left it.
class KernelEventOrder {
 public:
  struct Operations {
    TDeviceOperation first;
    std::optional<TDeviceOperation> then;
  };
  // What to pass on for an event with the kernel's sequence number seqnum.
  Operations take(unsigned long long seqnum, TDeviceOperation operation);

 private:
  unsigned long long newest_seqnum_ = 0;
  TDeviceOperation newest_operation_ = doRemove;
};

class UdevMonitor {
 public:
  // Listens to the udev daemon's events of the subsystem (they come after its rules have set
  // the node's permissions), or to the kernel's own where no daemon runs. Null when no monitor
  // can be made.
  static std::unique_ptr<UdevMonitor> Create(std::string_view subsystem);
  ~UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;

  // Readable when an event waits.
  int fd() const;
  // Takes one waiting event: the operations to pass on, in order (none for events that mean
  // nothing to the watcher).
  std::vector<TDeviceOperation> receive();

 private:
  struct Deleter {
    void operator()(udev* u) const;
    void operator()(udev_monitor* m) const;
  };
  UdevMonitor(std::unique_ptr<udev, Deleter> context,
              std::unique_ptr<udev_monitor, Deleter> monitor, std::string_view subsystem);

  std::unique_ptr<udev, Deleter> context_;
  std::unique_ptr<udev_monitor, Deleter> monitor_;
  std::string subsystem_;
  KernelEventOrder order_;
};
