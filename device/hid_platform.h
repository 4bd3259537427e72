// The one interface through which the device unit reaches the operating system's HID services.
// The program binds the hidapi implementation at start; tests and the emulated mode bind the
// board emulator instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol.h"

// An open device, as a 32-bit value; INVALID_HANDLE_VALUE when none is open.
using THandle = std::uint32_t;
inline constexpr THandle INVALID_HANDLE_VALUE = 0xFFFFFFFF;

// One present HID interface, as the system lists it.
struct HidInterface {
  std::string path;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};

class HidPlatform {
 public:
  virtual ~HidPlatform() = default;

  // The present HID interfaces in the system's order.
  virtual std::vector<HidInterface> enumerate() = 0;
  // Opens the interface at path; INVALID_HANDLE_VALUE when it cannot be opened.
  virtual THandle open(const std::string& path) = 0;
  // Writes one feature report (byte 0 the report id); true when the device accepted it.
  virtual bool set_feature(THandle handle,
                           std::span<const std::uint8_t, kFeatureReportSize> report) = 0;
  // Requests the feature report whose id is report[0]; the answer replaces report from byte 0.
  // Returns the number of bytes received, report id included, or -1 on failure.
  virtual int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) = 0;
  // Closes an open handle; closing an unknown handle does nothing.
  virtual void close(THandle handle) = 0;
};

// The bound layer. Before anything is bound (or after release) a layer that lists no device and
// fails every call is in place, so the device unit never runs on an unbound layer.
HidPlatform& BoundHidPlatform();
void BindHidPlatform(HidPlatform& platform);
void ReleaseHidPlatform();

// Binds a layer for the lifetime of the object.
class ScopedHidBinding {
 public:
  explicit ScopedHidBinding(HidPlatform& platform) { BindHidPlatform(platform); }
  ~ScopedHidBinding() { ReleaseHidPlatform(); }
  ScopedHidBinding(const ScopedHidBinding&) = delete;
  ScopedHidBinding& operator=(const ScopedHidBinding&) = delete;
};
