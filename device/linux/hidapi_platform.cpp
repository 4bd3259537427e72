#include "device/linux/hidapi_platform.h"

#include <hidapi.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string_view>

namespace {

struct UdevUnref {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;

std::string_view OrEmpty(const char* text) {
  return text != nullptr ? text : std::string_view{};
}

// The port of a hidraw node, as udev's path_id names it: udev's own ID_PATH where its rules set
// one, else the same text made from the USB interface's kernel name ("1-2.1:1.0": bus 1, hub
// port 2, its port 1, interface 1.0) and the PCI controller above it. Empty off USB (a uhid
// device): such a board is told apart by its serial instead.
std::string PortOfNode(udev* context, const std::string& path) {
  const std::string_view node = path;
  const std::string name(node.substr(node.rfind('/') + 1));
  const UdevDevicePtr hidraw{
      udev_device_new_from_subsystem_sysname(context, "hidraw", name.c_str())};
  if (!hidraw)
    return {};
  if (const std::string_view id_path =
          OrEmpty(udev_device_get_property_value(hidraw.get(), "ID_PATH"));
      !id_path.empty())
    return std::string(id_path);
  // Parents belong to the child: they are not unreferenced here.
  udev_device* iface =
      udev_device_get_parent_with_subsystem_devtype(hidraw.get(), "usb", "usb_interface");
  if (iface == nullptr)
    return {};
  if (const std::string_view id_path = OrEmpty(udev_device_get_property_value(iface, "ID_PATH"));
      !id_path.empty())
    return std::string(id_path);
  const std::string_view sysname = OrEmpty(udev_device_get_sysname(iface));
  const auto dash = sysname.find('-');
  if (dash == std::string_view::npos)
    return std::string(sysname);
  const std::string usb = "usb-0:" + std::string(sysname.substr(dash + 1));
  for (udev_device* up = udev_device_get_parent(iface); up != nullptr;
       up = udev_device_get_parent(up)) {
    if (OrEmpty(udev_device_get_subsystem(up)) == "pci")
      return "pci-" + std::string(OrEmpty(udev_device_get_sysname(up))) + "-" + usb;
  }
  return std::string(sysname);
}

}  // namespace

void HidapiPlatform::DeviceCloser::operator()(hid_device_* device) const {
  hid_close(device);
}

HidapiPlatform::HidapiPlatform() : initialised_(hid_init() == 0) {}

HidapiPlatform::~HidapiPlatform() {
  devices_.clear();
  if (initialised_)
    hid_exit();
}

std::vector<HidInterface> HidapiPlatform::enumerate() {
  std::vector<HidInterface> found;
  if (!initialised_)
    return found;
  const std::lock_guard guard(mutex_);
  const UdevPtr context{udev_new()};
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    found.push_back({info->path, info->vendor_id, info->product_id,
                     NarrowSerial(info->serial_number),
                     context ? PortOfNode(context.get(), info->path) : std::string{}});
  }
  hid_free_enumeration(list);
  return found;
}

THandle HidapiPlatform::open(const std::string& path) {
  if (!initialised_)
    return INVALID_HANDLE_VALUE;
  DevicePtr device{hid_open_path(path.c_str())};
  if (!device) {
    ExplainDeniedAccess(path);
    return INVALID_HANDLE_VALUE;
  }
  return devices_.add({std::move(device), {}});
}

OpenResult HidapiPlatform::open_locked(const std::string& path) {
  if (!initialised_)
    return {INVALID_HANDLE_VALUE, OpenError::Failed, {}};
  // The lock first: a board that another program holds is not opened at all.
  NodeLock lock = NodeLock::Take(path);
  if (!lock.held()) {
    if (lock.error() == OpenError::Denied)
      ExplainDeniedAccess(path);
    return {INVALID_HANDLE_VALUE, lock.error(), lock.holder()};
  }
  DevicePtr device{hid_open_path(path.c_str())};
  if (!device) {
    ExplainDeniedAccess(path);
    return {INVALID_HANDLE_VALUE, OpenError::Failed, {}};
  }
  return {devices_.add({std::move(device), std::move(lock)}), OpenError::None, {}};
}

hid_device_* HidapiPlatform::find(THandle handle) const {
  return devices_.find(handle, [](const OpenDevice& open) { return open.device.get(); })
      .value_or(nullptr);
}

bool HidapiPlatform::set_feature(THandle handle,
                                 std::span<const std::uint8_t, kFeatureReportSize> report) {
  hid_device_* device = find(handle);
  return device != nullptr && hid_send_feature_report(device, report.data(), report.size()) ==
                                  static_cast<int>(report.size());
}

int HidapiPlatform::get_feature(THandle handle,
                                std::span<std::uint8_t, kFeatureReportSize> report) {
  hid_device_* device = find(handle);
  if (device == nullptr)
    return -1;
  return hid_get_feature_report(device, report.data(), report.size());
}

// Without the udev rule a normal user cannot open the board's node; the window only shows
// "не подключен", so say once on stderr what is wrong and how to mend it.
void HidapiPlatform::ExplainDeniedAccess(const std::string& path) {
  if (!explain_denied_ || access(path.c_str(), R_OK | W_OK) == 0 || errno != EACCES)
    return;
  const std::lock_guard guard(mutex_);
  if (!denied_paths_.insert(path).second)
    return;
  std::fprintf(stderr, "tv7r45: %s\n", DeniedAccessHint(path).c_str());
}

void HidapiPlatform::close(THandle handle) {
  std::optional<OpenDevice> closing = devices_.take(handle);
  // The device closes before its lock is let go.
  if (closing)
    closing->device.reset();
}
