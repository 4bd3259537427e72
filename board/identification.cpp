#include "board/identification.h"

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
bool Identify(THandle handle, TDeviceInfo& app, TDeviceInfo& boot) {
  std::uint16_t code = 0;
  if (!SendCommand(handle, kIdentify))
    return false;
  if (ReadDeviceCode(handle, DEVCODE_APP, code)) {
    if (code != DEVCODE_APP)
      return false;  // a marked reply is not tried again unmarked
    app.dev_code = DEVCODE_APP;
    app.connected = true;
    return true;
  }
  // No marked reply: firmware without the reply marker, or the bootloader.
  if (!SendCommand(handle, kIdentify) || !ReadDeviceCode(handle, DEVCODE_APP_OLD, code)) {
    return false;
  }
  switch (code) {
    case DEVCODE_APP_OLD:
      app.dev_code = DEVCODE_APP_OLD;
      app.connected = true;
      return true;
    case DEVCODE_BOOT:
      app.dev_code = DEVCODE_BOOT;
      boot.connected = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

void IdentifyBoard(BoardContext board, TDeviceOperation operation, const DeviceSearch& search) {
  CloseDevice(board.handle);
  board.app.connected = false;
  board.boot.connected = false;
  if (operation == doRemove)
    return;

  board.handle = FindAndOpenDevice(board.app, search);
  if (board.handle == INVALID_HANDLE_VALUE)
    return;
  if (!Identify(board.handle, board.app, board.boot))
    CloseDevice(board.handle);
}

void IdentifyBoard(THandle& handle, TDeviceOperation operation) {
  IdentifyBoard({handle, app_dev, boot_dev}, operation);
}
