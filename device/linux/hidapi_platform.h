// The HID platform layer on hidapi (hidraw backend on Linux).
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "device/handle_table.h"
#include "device/hid_platform.h"
#include "device/linux/node_lock.h"

struct hid_device_;

class HidapiPlatform final : public HidPlatform {
 public:
  // Initialises hidapi; initialised() tells whether that worked. Without it every call fails.
  HidapiPlatform();
  ~HidapiPlatform() override;
  HidapiPlatform(const HidapiPlatform&) = delete;
  HidapiPlatform& operator=(const HidapiPlatform&) = delete;

  bool initialised() const { return initialised_; }
  // Whether a node that denies access is explained on stderr (once per node); on by default.
  void set_explain_denied_access(bool on) { explain_denied_ = on; }

  std::vector<HidInterface> enumerate() override;
  THandle open(const std::string& path) override;
  OpenResult open_locked(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  struct DeviceCloser {
    void operator()(hid_device_* device) const;
  };
  using DevicePtr = std::unique_ptr<hid_device_, DeviceCloser>;
  struct OpenDevice {
    DevicePtr device;
    NodeLock lock;  // empty for a device opened without one
  };

  hid_device_* find(THandle handle) const;
  void ExplainDeniedAccess(const std::string& path);

  bool initialised_ = false;
  bool explain_denied_ = true;
  HandleTable<OpenDevice> devices_;
  // Guards hidapi's enumeration and the set of nodes already explained.
  std::mutex mutex_;
  std::set<std::string> denied_paths_;
};
