// The HID platform layer on hidapi (hidraw backend on Linux).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "hid_platform.h"

// Owns open hidapi devices in a map keyed by handle, so removing an entry closes its device.
// Transfers with an unknown handle fail without reaching hidapi.
struct hid_device_;

class HidapiPlatform final : public HidPlatform {
 public:
  // Initialises hidapi; initialised() tells whether that worked. Without it every call fails.
  HidapiPlatform();
  ~HidapiPlatform() override;
  // Not copyable, because each successfully initialised object calls hid_exit() when destroyed,
  // and a copy would do so a second time.
  HidapiPlatform(const HidapiPlatform&) = delete;
  HidapiPlatform& operator=(const HidapiPlatform&) = delete;

  bool initialised() const { return initialised_; }

  std::vector<HidInterface> enumerate() override;
  THandle open(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  struct DeviceCloser {
    void operator()(hid_device_* device) const;
  };
  using DevicePtr = std::unique_ptr<hid_device_, DeviceCloser>;

  // The pointer is borrowed from the map and is valid only until the handle is closed; null for an
  // unknown handle.
  hid_device_* find(THandle handle) const;
  void ExplainDeniedAccess(const std::string& path);

  bool initialised_ = false;
  // The next handle to try; open() advances it past 0, INVALID_HANDLE_VALUE and handles in use.
  THandle next_handle_ = 1;
  std::unordered_map<THandle, DevicePtr> devices_;
  std::set<std::string> denied_paths_;
};
