// The HID platform layer on Windows: SetupAPI lists the present HID interfaces, hid.dll reads their
// ids and carries the feature reports, on handles that CreateFileW opens. Handles are handed out
// as the Linux layer hands them out: small numbers of ours, never INVALID_HANDLE_VALUE.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

#include "device/handle_table.h"
#include "device/hid_platform.h"
#include "device/windows/lock_file.h"
#include "device/windows/win32.h"

class WinHidPlatform final : public HidPlatform {
 public:
  // lock_folder: where the boards' lock files go (empty: the user's lock folder).
  explicit WinHidPlatform(std::filesystem::path lock_folder = {});

  std::vector<HidInterface> enumerate() override;
  THandle open(const std::string& path) override;
  OpenResult open_locked(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  struct OpenDevice {
    SystemHandle device;
    BoardLockFile lock;  // empty for a device opened without one
  };

  HANDLE find(THandle handle) const;

  std::filesystem::path lock_folder_;
  HandleTable<OpenDevice> devices_;
};

// Why CreateFileW could not open a device, from its last error.
OpenError OpenErrorOf(DWORD error);
