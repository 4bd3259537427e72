/*
 * Maps device classes to udev subsystems and turns a netlink monitor's events into arrivals and
 * removals. receive() takes one device from the monitor, sorts its event with OperationForEvent
 * and asks the monitor's KernelEventOrder, by sequence number, whether one operation or two go to
 * the caller. That order is kept for the whole subsystem over the monitor's life, without a lock,
 * so calls of receive() must not overlap.
 */
#include "device/linux/udev_monitor.h"

#include <libudev.h>
#include <unistd.h>

namespace {

struct ClassSubsystem {
  TGUID cls;
  std::string_view subsystem;
};

// UdevEventSource::Create dereferences the lookup of GUID_DEVINTERFACE_HID without a check, so
// that row has to stay.
constexpr ClassSubsystem kClassSubsystems[] = {
    {GUID_DEVINTERFACE_HID, "hidraw"},
    {GUID_DEVINTERFACE_USB_DEVICE, "usb"},
};

// The udev daemon announces itself with this socket. Events from its netlink group come after
// its rules have run (so the node's permissions are set); without the daemon that group is
// silent and only the kernel's own events arrive.
constexpr char kUdevControlSocket[] = "/run/udev/control";

// libudev returns null for a missing property, and a string_view must not be built from a null
// pointer.
std::string_view OrEmpty(const char* text) {
  return text != nullptr ? text : std::string_view{};
}

}  // namespace

KernelEventOrder::Operations KernelEventOrder::take(unsigned long long seqnum,
                                                    TDeviceOperation operation) {
  // If removal 10 and arrival 11 are heard as 11, 10, the first call returns the arrival alone;
  // the second returns the removal and then the arrival again, and 11 stays the newest.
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

void UdevMonitor::Deleter::operator()(udev* u) const {
  udev_unref(u);
}
void UdevMonitor::Deleter::operator()(udev_monitor* m) const {
  udev_monitor_unref(m);
}

UdevMonitor::UdevMonitor(std::unique_ptr<udev, Deleter> context,
                         std::unique_ptr<udev_monitor, Deleter> monitor, std::string_view subsystem)
    : context_(std::move(context)), monitor_(std::move(monitor)), subsystem_(subsystem) {}

UdevMonitor::~UdevMonitor() = default;

std::unique_ptr<UdevMonitor> UdevMonitor::Create(std::string_view subsystem) {
  // Declared before the monitor, so that on an early return the monitor is released first; the
  // members stand in the same order.
  std::unique_ptr<udev, Deleter> context{udev_new()};
  if (!context)
    return nullptr;
  // Looked at once: a monitor made on "kernel" stays there even if the daemon starts later.
  const char* source = access(kUdevControlSocket, F_OK) == 0 ? "udev" : "kernel";
  std::unique_ptr<udev_monitor, Deleter> monitor{
      udev_monitor_new_from_netlink(context.get(), source)};
  if (!monitor)
    return nullptr;
  // libudev wants a terminated string, which a string_view does not promise.
  const std::string name(subsystem);
  // The filter has to be in place before receiving starts, or events of other subsystems could
  // already be queued.
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), name.c_str(), nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    return nullptr;
  }
  return std::unique_ptr<UdevMonitor>(
      new UdevMonitor(std::move(context), std::move(monitor), subsystem));
}

int UdevMonitor::fd() const {
  return udev_monitor_get_fd(monitor_.get());
}

std::vector<TDeviceOperation> UdevMonitor::receive() {
  struct DeviceUnref {
    void operator()(udev_device* d) const { udev_device_unref(d); }
  };
  const std::unique_ptr<udev_device, DeviceUnref> device{
      udev_monitor_receive_device(monitor_.get())};
  if (!device)
    return {};
  const auto operation =
      OperationForEvent(OrEmpty(udev_device_get_subsystem(device.get())),
                        OrEmpty(udev_device_get_action(device.get())), subsystem_);
  if (!operation)
    return {};
  const KernelEventOrder::Operations pass_on =
      order_.take(udev_device_get_seqnum(device.get()), *operation);
  std::vector<TDeviceOperation> operations{pass_on.first};
  if (pass_on.then)
    operations.push_back(*pass_on.then);
  return operations;
}
