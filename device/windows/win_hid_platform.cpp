#include "device/windows/win_hid_platform.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

// USB string descriptors hold at most 126 UTF-16 characters.
constexpr std::size_t kSerialChars = 127;
// Room the detail buffer gets beyond the size the system asks for.
constexpr DWORD kDetailSlack = 10;
// How many device nodes above a HID interface are looked at for its location: the HID node, the
// USB interface, the composite USB device.
constexpr int kPortSearchDepth = 3;

struct DeviceInfoSetCloser {
  void operator()(void* set) const { ::SetupDiDestroyDeviceInfoList(set); }
};
using DeviceInfoSet = std::unique_ptr<void, DeviceInfoSetCloser>;

// The device path of one interface of the set, and its device in info; nothing when the system
// does not give it.
std::optional<std::wstring> InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& iface,
                                          SP_DEVINFO_DATA& info) {
  DWORD required = 0;
  info = {};
  info.cbSize = sizeof info;
  if (::SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &required, &info) ||
      required == 0 || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  // Zero-filled, and aligned for the record that heads it.
  std::vector<std::uint64_t> buffer((required + kDetailSlack) / sizeof(std::uint64_t) + 1);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!::SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, required, &required, &info))
    return std::nullopt;
  return std::wstring(detail->DevicePath);
}

// Opens a device for reading its ids only: neither read nor write access, so that devices the
// system keeps for itself (keyboards, mice) can be looked at too.
SystemHandle OpenForQuery(const std::wstring& path) {
  return SystemHandle{::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr)};
}

// The first of a device node's location paths ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1)"),
// or empty when it has none.
std::wstring LocationOf(DEVINST node) {
  ULONG bytes = 0;
  if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, nullptr, nullptr, &bytes,
                                          0) != CR_BUFFER_SMALL ||
      bytes == 0) {
    return {};
  }
  // A list of strings, each ended by a null, the list by another.
  std::vector<wchar_t> paths(bytes / sizeof(wchar_t) + 2, L'\0');
  if (::CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_LOCATION_PATHS, nullptr, paths.data(),
                                          &bytes, 0) != CR_SUCCESS) {
    return {};
  }
  return std::wstring(paths.data());
}

// Where the device is plugged in: the location path of the HID node, else of the nearest node
// above it that has one (the USB interface or device); empty when none has.
std::string PortOf(DEVINST node) {
  for (int up = 0; up < kPortSearchDepth; ++up) {
    if (std::wstring location = LocationOf(node); !location.empty())
      return Utf8FromWide(location);
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
      break;
    node = parent;
  }
  return {};
}

std::string SerialOf(HANDLE device) {
  std::array<wchar_t, kSerialChars + 1> serial{};
  if (!::HidD_GetSerialNumberString(device, serial.data(), kSerialChars * sizeof(wchar_t)))
    return {};
  return NarrowSerial(serial.data());
}

}  // namespace

OpenError OpenErrorOf(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return OpenError::Denied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
      return OpenError::NotFound;
    // A program outside ours opened the device without sharing it.
    case ERROR_SHARING_VIOLATION:
      return OpenError::Busy;
    default:
      return OpenError::Failed;
  }
}

WinHidPlatform::WinHidPlatform(std::filesystem::path lock_folder)
    : lock_folder_(std::move(lock_folder)) {}

std::vector<HidInterface> WinHidPlatform::enumerate() {
  std::vector<HidInterface> found;
  GUID hid_class{};
  ::HidD_GetHidGuid(&hid_class);
  const HDEVINFO raw_set =
      ::SetupDiGetClassDevsW(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (raw_set == kNoSystemHandle)
    return found;
  const DeviceInfoSet set{raw_set};
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!::SetupDiEnumDeviceInterfaces(raw_set, nullptr, &hid_class, index, &iface))
      break;
    // An interface that gives no path, cannot be opened or tells no ids is passed over.
    SP_DEVINFO_DATA info{};
    const auto path = InterfacePath(raw_set, iface, info);
    if (!path)
      continue;
    const SystemHandle device = OpenForQuery(*path);
    if (!device)
      continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!::HidD_GetAttributes(device.get(), &attributes))
      continue;
    found.push_back({Utf8FromWide(*path), attributes.VendorID, attributes.ProductID,
                     SerialOf(device.get()), PortOf(info.DevInst)});
  }
  return found;
}

THandle WinHidPlatform::open(const std::string& path) {
  SystemHandle device{::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr)};
  if (!device)
    return INVALID_HANDLE_VALUE;
  return devices_.add({std::move(device), {}});
}

OpenResult WinHidPlatform::open_locked(const std::string& path) {
  // The lock first: a board that another program of ours holds is not opened at all.
  BoardLockFile lock = BoardLockFile::Take(path, lock_folder_);
  if (!lock.held())
    return {INVALID_HANDLE_VALUE, lock.error(), lock.holder()};
  SystemHandle device{::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr)};
  if (!device)
    return {INVALID_HANDLE_VALUE, OpenErrorOf(::GetLastError()), {}};
  return {devices_.add({std::move(device), std::move(lock)}), OpenError::None, {}};
}

HANDLE WinHidPlatform::find(THandle handle) const {
  return devices_.find(handle, [](const OpenDevice& open) { return open.device.get(); })
      .value_or(kNoSystemHandle);
}

bool WinHidPlatform::set_feature(THandle handle,
                                 std::span<const std::uint8_t, kFeatureReportSize> report) {
  const HANDLE device = find(handle);
  if (device == kNoSystemHandle)
    return false;
  // The call takes a writable buffer; the report stays the caller's.
  FeatureReport buffer;
  std::copy(report.begin(), report.end(), buffer.begin());
  return ::HidD_SetFeature(device, buffer.data(), buffer.size());
}

int WinHidPlatform::get_feature(THandle handle,
                                std::span<std::uint8_t, kFeatureReportSize> report) {
  const HANDLE device = find(handle);
  if (device == kNoSystemHandle || !::HidD_GetFeature(device, report.data(), report.size()))
    return -1;
  return static_cast<int>(report.size());
}

void WinHidPlatform::close(THandle handle) {
  std::optional<OpenDevice> closing = devices_.take(handle);
  // The device closes before its lock is let go.
  if (closing)
    closing->device.reset();
}
