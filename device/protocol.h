// Wire format of the board's feature-report protocol: report layout, command codes, selectors,
// device codes and state bits. Shared by the device unit and the board emulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Every transfer is one feature report: byte 0 the report id, bytes 1..64 the contents.
inline constexpr std::size_t kFeatureReportSize = 65;
inline constexpr std::size_t kReportDataSize = 64;
using FeatureReport = std::array<std::uint8_t, kFeatureReportSize>;

inline constexpr std::uint8_t kReportId = 0;

// Command report layout.
inline constexpr std::size_t kReportIdOffset = 0;
inline constexpr std::size_t kMarkerOffset = 1;
inline constexpr std::size_t kCmdOffset = 2;
inline constexpr std::size_t kArg1Offset = 3;
inline constexpr std::size_t kArg2Offset = 7;
inline constexpr std::size_t kDataOffset = 1;  // data reports and plain replies

inline constexpr std::uint8_t kCommandMarker = 0x55;
// Replies of the marked application firmware carry this in byte 1; the payload follows it.
inline constexpr std::uint8_t kReplyMarker = 0xA5;
inline constexpr std::size_t kMarkedPayloadOffset = 2;
inline constexpr std::size_t kMarkedPayloadSize = 63;
inline constexpr std::size_t kPlainPayloadSize = 64;
// Reports without the marker that one marked read skips before it gives up.
inline constexpr int kMarkedMissBudget = 21;

// Command codes.
inline constexpr std::uint8_t CMD_IDENTIFY = 1;
inline constexpr std::uint8_t CMD_GET_VERSION = 2;
inline constexpr std::uint8_t CMD_BEGIN_UPDATE = 6;
inline constexpr std::uint8_t CMD_GET_APP_VERSION = 7;
inline constexpr std::uint8_t CMD_PORT_SET = 8;
inline constexpr std::uint8_t CMD_PORT_READ = 9;
inline constexpr std::uint8_t CMD_PORT_CLEAR = 10;
inline constexpr std::uint8_t CMD_SET_MODE = 11;
inline constexpr std::uint8_t CMD_GET_STATE = 12;

// Port selectors (arg1 of the port commands).
inline constexpr std::uint32_t PORT_OUTPUTS = 1;
inline constexpr std::uint32_t PORT_INPUTS1 = 2;
inline constexpr std::uint32_t PORT_INPUTS2 = 3;

// Mask of CMD_PORT_CLEAR that switches every output off.
inline constexpr std::uint32_t ALL_OUTPUTS = 0xFFFFFFFF;

// Operating modes (arg2 of CMD_SET_MODE); arg1 of the switch to working mode.
inline constexpr std::uint32_t MODE_TEST = 10;
inline constexpr std::uint32_t MODE_WORKING = 0;
inline constexpr std::uint32_t kWorkingModeArg1 = 1;

// arg1 of CMD_GET_STATE as the poll sends it (left from the read of PORT_INPUTS2).
inline constexpr std::uint32_t kGetStateArg1 = PORT_INPUTS2;

// Device codes, the reply to CMD_IDENTIFY.
inline constexpr std::uint16_t DEVCODE_APP = 0x5A0E;
inline constexpr std::uint16_t DEVCODE_APP_OLD = 0x5A05;
inline constexpr std::uint16_t DEVCODE_BOOT = 0x5A02;

// Bits of byte 0 of the CMD_GET_STATE reply; any of them set means test mode.
inline constexpr std::uint8_t STATE_OUTPUT_CONTROL = 0x02;
inline constexpr std::uint8_t STATE_INPUT_CONTROL = 0x04;
inline constexpr std::uint8_t STATE_LOGIC_OFF = 0x08;
inline constexpr std::uint8_t kTestModeStateBits =
    STATE_OUTPUT_CONTROL | STATE_INPUT_CONTROL | STATE_LOGIC_OFF;

// Every reply of the poll and the self-test is one little-endian 32-bit word.
inline constexpr std::size_t kWordReplySize = 4;
inline constexpr std::size_t kIdentifyReplySize = 2;

// The board's USB identity.
inline constexpr std::uint16_t kBoardVendorId = 0x03EB;
inline constexpr std::uint16_t kBoardProductId = 0x6202;

// Little-endian helpers for the 32-bit fields of reports and replies.
constexpr void PutLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
constexpr std::uint32_t GetLe32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}
