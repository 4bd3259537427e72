// The one interface through which the device unit reaches the operating system's HID services.
// The program binds the system's implementation at start (hidapi on Linux, hid.dll and SetupAPI
// on Windows); tests and the emulated mode bind the board emulator instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/protocol.h"

// An open device, as a 32-bit value; INVALID_HANDLE_VALUE when none is open.
using THandle = std::uint32_t;
inline constexpr THandle INVALID_HANDLE_VALUE = 0xFFFFFFFF;

// One present HID interface, as the system lists it.
struct HidInterface {
  std::string path;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string serial;  // the USB serial number; empty when the device has none
  // Where the device is plugged in, stable across replugs at the same socket (Linux: udev's
  // ID_PATH of the USB interface, "pci-0000:00:14.0-usb-0:2.1:1.0"; Windows: the device's
  // location path); empty when the system cannot tell (a device not on USB).
  std::string port = {};
};

// Why an interface could not be opened.
enum class OpenError {
  None,
  NotFound,  // no such interface is present
  Denied,    // the system refuses access (permissions)
  Busy,      // another program of ours holds the board
  Failed,    // any other failure
};

// The program that holds a board's lock.
struct DeviceHolder {
  std::string program;  // empty when it cannot be found out
  int pid = 0;
};

struct OpenResult {
  THandle handle = INVALID_HANDLE_VALUE;
  OpenError error = OpenError::None;
  DeviceHolder holder;  // for Busy
};

class HidPlatform {
 public:
  virtual ~HidPlatform() = default;

  // The present HID interfaces in the system's order.
  virtual std::vector<HidInterface> enumerate() = 0;
  // Opens the interface at path; INVALID_HANDLE_VALUE when it cannot be opened.
  virtual THandle open(const std::string& path) = 0;
  // Opens the interface and takes the advisory lock that keeps every other program of ours off
  // the board for as long as the handle stays open; says why when it cannot. A layer without
  // locks (or without reasons) opens as open() does.
  virtual OpenResult open_locked(const std::string& path) {
    const THandle handle = open(path);
    return {handle, handle == INVALID_HANDLE_VALUE ? OpenError::Failed : OpenError::None, {}};
  }
  // Writes one feature report (byte 0 the report id); true when the device accepted it.
  virtual bool set_feature(THandle handle,
                           std::span<const std::uint8_t, kFeatureReportSize> report) = 0;
  // Requests the feature report whose id is report[0]; the answer replaces report from byte 0.
  // Returns the number of bytes received, report id included, or -1 on failure.
  virtual int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) = 0;
  // Closes an open handle; closing an unknown handle does nothing.
  virtual void close(THandle handle) = 0;
};

// A layer may be called from several threads at once, each on handles of its own (one board a
// thread); calls on one handle never overlap.

// What to tell a user whose account may not open the board's interface at path (each platform
// says what mends it there).
std::string DeniedAccessHint(const std::string& path);

// A USB serial number as the system gives it (UTF-16 on Windows, UTF-32 in hidapi on Linux).
// Serials are plain ASCII in practice; anything else is shown as '?'.
std::string NarrowSerial(const wchar_t* text);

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
