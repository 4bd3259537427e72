// The device unit: the board's device records and the command channel over feature reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/protocol.h"

// Identity and state of the board in one firmware mode.
struct TDeviceInfo {
  bool connected = false;
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::uint16_t dev_code = 0;  // selects the reply framing of the connected record
  std::uint32_t boot_version = 0;
  std::uint32_t fw_version = 0;
};

// The board running its application firmware, and the board running its bootloader.
extern TDeviceInfo app_dev;
extern TDeviceInfo boot_dev;

// One command to the board, packed as it was declared on the wire side: 9 bytes.
#pragma pack(push, 1)
struct TDevCommand {
  std::uint8_t cmd = 0;
  std::uint32_t arg1 = 0;
  std::uint32_t arg2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(TDevCommand) == 9);

// An interface with the wanted ids that the search passed over, and why.
struct SkippedInterface {
  std::string path;
  OpenError error = OpenError::Failed;
  DeviceHolder holder;  // for OpenError::Busy
};

// Narrows a search, collects what it passed over and tells which interface it opened.
struct DeviceSearch {
  std::string only_path;                             // empty: every interface
  std::vector<SkippedInterface>* skipped = nullptr;  // filled when not null
  HidInterface* opened = nullptr;  // when not null: set to the interface opened, if one is
};

// Opens the first present HID interface with dev.vid and dev.pid, in the system's order (only
// the one at search.only_path when that is given), with the lock that keeps other programs off
// it. Sets dev.connected to false (the identification decides the rest). Returns the handle,
// owned by the caller, or INVALID_HANDLE_VALUE when no such interface can be opened; one that
// cannot is skipped, and noted in search.skipped.
THandle FindAndOpenDevice(TDeviceInfo& dev, const DeviceSearch& search = {});

// The present HID interfaces with dev.vid and dev.pid, in the system's order. Opens nothing and
// talks to no device.
std::vector<HidInterface> ListBoards(const TDeviceInfo& dev);

// Whether an interface at path is present now, whatever its ids. Opens nothing.
bool InterfacePresent(const std::string& path);

// Writes one command report. False when the handle is INVALID_HANDLE_VALUE (nothing sent) or
// the device did not accept the report.
bool SendCommand(THandle handle, TDevCommand command);

// Writes data as consecutive 64-byte data reports; stops at the first refused report.
// True when every report was accepted, and for an empty block (nothing sent). False on
// INVALID_HANDLE_VALUE (nothing sent).
bool SendData(THandle handle, std::span<const std::uint8_t> data);

// Reads a reply of dest.size() bytes into dest, requesting reports until it is complete:
// in the marked framing (code DEVCODE_APP) only reports carrying the reply marker count, and
// the 22nd report without it ends the read; any other code reads the plain framing.
// True when every byte arrived. Never writes beyond dest. False on INVALID_HANDLE_VALUE.
bool ReadReply(THandle handle, std::span<std::uint8_t> dest, std::uint16_t code);

// Reads a 32-bit little-endian reply word. On failure value is left as it was.
bool ReadReplyWord(THandle handle, std::uint32_t& value, std::uint16_t code);

// Closes an open handle and sets it to INVALID_HANDLE_VALUE; does nothing when none is open.
void CloseDevice(THandle& handle);
