#include "hidapi_platform.h"

#include <hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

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
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    found.push_back(
        {info->path, info->vendor_id, info->product_id, NarrowSerial(info->serial_number)});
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
