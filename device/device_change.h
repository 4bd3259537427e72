// Device arrival and removal, as the watcher reports them. Free of any UI toolkit so that the
// board logic can use it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

enum class TDeviceOperation { doInsert, doRemove };
using enum TDeviceOperation;

// A device-interface class, as a 16-byte GUID.
struct TGUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

// The HID device-interface class {4D1E55B2-F16F-11CF-88CB-001111000030}.
inline constexpr TGUID GUID_DEVINTERFACE_HID{
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// The USB device class {A5DCBF10-6530-11D2-901F-00C04FB951ED}.
inline constexpr TGUID GUID_DEVINTERFACE_USB_DEVICE{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// A live registration for notifications; destroying it withdraws the registration.
class DeviceNotification {
 public:
  virtual ~DeviceNotification() = default;
};

// The system's device notification service. Operations arrive through the event loop of the
// thread that registered, never inside a device exchange.
class DeviceNotifier {
 public:
  using Callback = std::function<void(TDeviceOperation)>;
  virtual ~DeviceNotifier() = default;
  // Registers for arrivals and removals of interfaces of class cls; null when that fails.
  virtual std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                                    Callback callback) = 0;
};

// The bound notification service. Until one is bound every registration fails, and a watcher
// then stays silent.
DeviceNotifier& BoundDeviceNotifier();
void BindDeviceNotifier(DeviceNotifier& notifier);
void ReleaseDeviceNotifier();
