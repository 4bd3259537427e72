#include "identification.h"

#include <array>

namespace {

// The identify command carries no arguments of meaning; they go out as 0.
constexpr TDevCommand kIdentify{CMD_IDENTIFY, 0, 0};

bool ReadDeviceCode(THandle handle, std::uint16_t framing, std::uint16_t& code) {
  std::array<std::uint8_t, kIdentifyReplySize> reply{};
  if (!ReadReply(handle, reply, framing))
    return false;
  code = static_cast<std::uint16_t>(reply[0] | reply[1] << 8);
  return true;
}

// Returns true when a record was marked connected.
bool Identify(THandle handle) {
  std::uint16_t code = 0;
  if (!SendCommand(handle, kIdentify))
    return false;
  if (ReadDeviceCode(handle, DEVCODE_APP, code)) {
    if (code != DEVCODE_APP)
      return false;  // a marked reply is not tried again unmarked
    app_dev.dev_code = DEVCODE_APP;
    app_dev.connected = true;
    return true;
  }
  // No marked reply: firmware without the reply marker, or the bootloader.
  if (!SendCommand(handle, kIdentify) || !ReadDeviceCode(handle, DEVCODE_APP_OLD, code)) {
    return false;
  }
  switch (code) {
    case DEVCODE_APP_OLD:
      app_dev.dev_code = DEVCODE_APP_OLD;
      app_dev.connected = true;
      return true;
    case DEVCODE_BOOT:
      app_dev.dev_code = DEVCODE_BOOT;
      boot_dev.connected = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

void IdentifyBoard(THandle& handle, TDeviceOperation operation) {
  CloseDevice(handle);
  app_dev.connected = false;
  boot_dev.connected = false;
  if (operation == doRemove)
    return;

  handle = FindAndOpenDevice(app_dev);
  if (handle == INVALID_HANDLE_VALUE)
    return;
  if (!Identify(handle))
    CloseDevice(handle);
}
