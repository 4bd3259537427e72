/*
 * Carries out HID calls through hidapi, translating between its device pointers and the 32-bit
 * handles callers hold. A successful open stores the device under a fresh handle, transfers look
 * that handle up, and close erases it, which closes the device.
 */
#include "hidapi_platform.h"

#include <hidapi.h>

void HidapiPlatform::DeviceCloser::operator()(hid_device_* device) const {
  hid_close(device);
}

HidapiPlatform::HidapiPlatform() : initialised_(hid_init() == 0) {}

HidapiPlatform::~HidapiPlatform() {
  // Devices must close before hid_exit(); left to member destruction, hid_close() would run after
  // it.
  devices_.clear();
  if (initialised_)
    hid_exit();
}

std::vector<HidInterface> HidapiPlatform::enumerate() {
  std::vector<HidInterface> found;
  if (!initialised_)
    return found;
  hid_device_info* list = hid_enumerate(0, 0);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    // The path is copied into a string, so the result stays valid once the list is freed below.
    found.push_back({info->path, info->vendor_id, info->product_id});
  }
  hid_free_enumeration(list);
  return found;
}

THandle HidapiPlatform::open(const std::string& path) {
  if (!initialised_)
    return INVALID_HANDLE_VALUE;
  DevicePtr device{hid_open_path(path.c_str())};
  if (!device)
    return INVALID_HANDLE_VALUE;
  // Handles are never reused while open and never take the value that means "none".
  while (next_handle_ == INVALID_HANDLE_VALUE || next_handle_ == 0 ||
         devices_.contains(next_handle_)) {
    // The counter can wrap: from 0xFFFFFFFF it steps to 0, then to 1, and on past handles still
    // open.
    ++next_handle_;
  }
  const THandle handle = next_handle_++;
  devices_.emplace(handle, std::move(device));
  return handle;
}

hid_device_* HidapiPlatform::find(THandle handle) const {
  const auto it = devices_.find(handle);
  return it == devices_.end() ? nullptr : it->second.get();
}

bool HidapiPlatform::set_feature(THandle handle,
                                 std::span<const std::uint8_t, kFeatureReportSize> report) {
  // A short write counts as failure: only the full report size returned by hidapi gives true.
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

void HidapiPlatform::close(THandle handle) {
  // Erasing runs DeviceCloser on the device; an unknown handle erases nothing.
  devices_.erase(handle);
}
