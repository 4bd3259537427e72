/*
 * Turns udev events into arrival and removal callbacks on the Qt event loop. register_notification
 * maps the class to a subsystem, opens a monitor for it and hands both libudev objects to a
 * registration, whose socket notifier calls receive() when an event waits. There the event is
 * filtered by OperationForEvent, put in order by KernelEventOrder and passed to the callback.
 * Destroying the registration ends the notifications.
 */
#include "udev_notifier.h"

#include <libudev.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <string>

namespace {

struct ClassSubsystem {
  TGUID cls;
  std::string_view subsystem;
};

constexpr ClassSubsystem kClassSubsystems[] = {
    {GUID_DEVINTERFACE_HID, "hidraw"},
    {GUID_DEVINTERFACE_USB_DEVICE, "usb"},
};

// The udev daemon announces itself with this socket. Events from its netlink group come after
// its rules have run (so the node's permissions are set); without the daemon that group is
// silent and only the kernel's own events arrive.
constexpr char kUdevControlSocket[] = "/run/udev/control";

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// libudev returns null for a property the device lacks, and a string_view must not be built from
// null.
std::string_view OrEmpty(const char* text) {
  return text != nullptr ? text : std::string_view{};
}

class UdevMonitorRegistration final : public DeviceNotification {
 public:
  UdevMonitorRegistration(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor,
                          std::string_view subsystem, DeviceNotifier::Callback callback)
      : context_(std::move(context)),
        monitor_(std::move(monitor)),
        subsystem_(subsystem),
        callback_(std::move(callback)),
        notifier_(udev_monitor_get_fd(monitor_.get()), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { receive(); });
  }

 private:
  void receive() {
    // One event is read per activation; while more are queued the socket stays readable and the
    // notifier fires again.
    const UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())};
    if (!device)
      return;
    const auto operation =
        OperationForEvent(OrEmpty(udev_device_get_subsystem(device.get())),
                          OrEmpty(udev_device_get_action(device.get())), subsystem_);
    if (!operation)
      return;
    const KernelEventOrder::Operations pass_on =
        order_.take(udev_device_get_seqnum(device.get()), *operation);
    // The owner may withdraw this registration from inside the first call.
    const DeviceNotifier::Callback callback = callback_;
    callback(pass_on.first);
    if (pass_on.then)
      callback(*pass_on.then);
  }

  // The order of these members matters: notifier_ is built from monitor_'s descriptor, and
  // destruction runs in reverse, so the notifier lets go of the descriptor before the monitor
  // closes it.
  UdevPtr<udev> context_;
  UdevPtr<udev_monitor> monitor_;
  std::string subsystem_;
  DeviceNotifier::Callback callback_;
  QSocketNotifier notifier_;
  KernelEventOrder order_;
};

}  // namespace

// If the arrival numbered 12 is heard before the removal numbered 11, the first call returns the
// arrival alone and the second returns the removal followed by the arrival again. A late event
// leaves the stored newest one unchanged, so several late events in a row each end with it.
KernelEventOrder::Operations KernelEventOrder::take(unsigned long long seqnum,
                                                    TDeviceOperation operation) {
  if (seqnum >= newest_seqnum_) {
    newest_seqnum_ = seqnum;
    newest_operation_ = operation;
    return {operation, std::nullopt};
  }
  return {operation, newest_operation_};
}

std::optional<std::string_view> SubsystemForClass(const TGUID& cls) {
  for (const ClassSubsystem& entry : kClassSubsystems) {
    if (entry.cls == cls)
      return entry.subsystem;
  }
  return std::nullopt;
}

std::optional<TDeviceOperation> OperationForEvent(std::string_view subsystem,
                                                  std::string_view action,
                                                  std::string_view wanted) {
  if (subsystem != wanted)
    return std::nullopt;
  if (action == "add")
    return doInsert;
  if (action == "remove")
    return doRemove;
  return std::nullopt;
}

std::unique_ptr<DeviceNotification> UdevNotifier::register_notification(const TGUID& cls,
                                                                        Callback callback) {
  const auto subsystem = SubsystemForClass(cls);
  if (!subsystem)
    return nullptr;
  UdevPtr<udev> context{udev_new()};
  if (!context)
    return nullptr;
  // Chosen once per registration: a daemon that starts later is not used until the class is
  // registered again.
  const char* source = access(kUdevControlSocket, F_OK) == 0 ? "udev" : "kernel";
  UdevPtr<udev_monitor> monitor{udev_monitor_new_from_netlink(context.get(), source)};
  if (!monitor)
    return nullptr;
  // The view carries no promise of a terminating zero, which the C call needs.
  const std::string name(*subsystem);
  // The filter goes in before receiving starts, so events of other subsystems are not queued. A
  // null devtype matches every type, so "usb" reports a device's interfaces as well as the device
  // itself.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), name.c_str(), nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    return nullptr;
  }
  return std::make_unique<UdevMonitorRegistration>(std::move(context), std::move(monitor),
                                                   *subsystem, std::move(callback));
}
