// The formats of a trace of the board's traffic, as USB capture tools write them: pcapng and pcap
// files, the Linux usbmon packet header (link types 220 and 189) and the USBPcap header (249),
// and the control requests that carry a feature report. Shared by the trace writer and reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace usb_trace {

// pcapng blocks.
inline constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceDescriptionBlock = 0x00000001;
inline constexpr std::uint32_t kSimplePacketBlock = 0x00000003;
inline constexpr std::uint32_t kInterfaceStatisticsBlock = 0x00000005;
inline constexpr std::uint32_t kEnhancedPacketBlock = 0x00000006;
inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
inline constexpr std::uint16_t kPcapngMajor = 1;
inline constexpr std::uint16_t kPcapngMinor = 0;
// A block's type and total length before its body, the total length again after it.
inline constexpr std::size_t kBlockFrame = 12;

// pcapng options.
inline constexpr std::uint16_t kOptEnd = 0;
inline constexpr std::uint16_t kOptComment = 1;
inline constexpr std::uint16_t kShbUserApplication = 4;
inline constexpr std::uint16_t kIfName = 2;
inline constexpr std::uint16_t kIfDescription = 3;
inline constexpr std::uint16_t kIfTsResolution = 9;
inline constexpr std::uint8_t kMicroseconds = 6;
inline constexpr std::uint16_t kIsbStartTime = 2;
inline constexpr std::uint16_t kIsbEndTime = 3;

// Classic pcap file headers.
inline constexpr std::uint32_t kPcapMagicMicro = 0xA1B2C3D4;
inline constexpr std::uint32_t kPcapMagicNano = 0xA1B23C4D;
inline constexpr std::size_t kPcapFileHeaderSize = 24;
inline constexpr std::size_t kPcapRecordHeaderSize = 16;

// Link types.
inline constexpr std::uint16_t kLinkUsbLinux = 189;         // usbmon, 48-byte header
inline constexpr std::uint16_t kLinkUsbLinuxMmapped = 220;  // usbmon, 64-byte header
inline constexpr std::uint16_t kLinkUsbPcap = 249;          // USBPcap (Windows)
inline constexpr std::uint32_t kSnapLength = 0x40000;       // what a capture tool offers

// The usbmon packet header, little-endian as the host writes it.
inline constexpr std::size_t kUsbmonHeaderSize = 64;
inline constexpr std::size_t kUsbmonShortHeaderSize = 48;
inline constexpr std::size_t kUsbmonId = 0;            // u64: the URB, the same for S and C
inline constexpr std::size_t kUsbmonType = 8;          // 'S' submit, 'C' complete, 'E' error
inline constexpr std::size_t kUsbmonTransferType = 9;  // 2: control
inline constexpr std::size_t kUsbmonEndpoint = 10;     // bit 7: device to host
inline constexpr std::size_t kUsbmonDevice = 11;
inline constexpr std::size_t kUsbmonBus = 12;            // u16
inline constexpr std::size_t kUsbmonFlagSetup = 14;      // 0: the setup packet is there
inline constexpr std::size_t kUsbmonFlagData = 15;       // 0: the data is there
inline constexpr std::size_t kUsbmonSeconds = 16;        // s64
inline constexpr std::size_t kUsbmonMicros = 24;         // s32
inline constexpr std::size_t kUsbmonStatus = 28;         // s32: 0, or a negative errno
inline constexpr std::size_t kUsbmonLength = 32;         // u32: bytes asked for, or moved
inline constexpr std::size_t kUsbmonCaptured = 36;       // u32: data bytes after the header
inline constexpr std::size_t kUsbmonSetup = 40;          // 8 bytes
inline constexpr std::size_t kUsbmonTransferFlags = 56;  // u32 (64-byte header only)
inline constexpr std::uint8_t kSubmit = 'S';
inline constexpr std::uint8_t kComplete = 'C';
inline constexpr std::uint8_t kSubmitError = 'E';
inline constexpr std::uint8_t kControlTransfer = 2;
inline constexpr std::uint8_t kDirectionIn = 0x80;
inline constexpr std::uint8_t kSetupAbsent = '-';
inline constexpr std::uint8_t kDataInbound = '<';   // an IN transfer's submit: data comes later
inline constexpr std::uint8_t kDataOutbound = '>';  // an OUT transfer's completion: data went
inline constexpr std::uint32_t kUrbDirectionIn = 0x200;
// A submit's status (-EINPROGRESS), and that of a request the device stalled (-EPIPE), as usbmon
// reports them.
inline constexpr std::int32_t kStatusInProgress = -115;
inline constexpr std::int32_t kStatusStalled = -32;

// The USBPcap packet header, packed, little-endian.
inline constexpr std::size_t kUsbPcapHeaderSize = 27;
inline constexpr std::size_t kUsbPcapControlHeaderSize = 28;
inline constexpr std::size_t kUsbPcapHeaderLength = 0;  // u16
inline constexpr std::size_t kUsbPcapIrpId = 2;         // u64
inline constexpr std::size_t kUsbPcapStatus = 10;       // u32, 0: success
inline constexpr std::size_t kUsbPcapInfo = 16;         // bit 0: a completion
inline constexpr std::size_t kUsbPcapBus = 17;          // u16
inline constexpr std::size_t kUsbPcapDevice = 19;       // u16
inline constexpr std::size_t kUsbPcapEndpoint = 21;
inline constexpr std::size_t kUsbPcapTransfer = 22;
inline constexpr std::size_t kUsbPcapDataLength = 23;  // u32
inline constexpr std::size_t kUsbPcapStage = 27;
inline constexpr std::uint8_t kUsbPcapCompletion = 0x01;
inline constexpr std::uint8_t kStageSetup = 0;
inline constexpr std::uint8_t kStageData = 1;
inline constexpr std::uint8_t kStageComplete = 3;

// A USB setup packet.
inline constexpr std::size_t kSetupSize = 8;
inline constexpr std::uint8_t kHidSetRequestType = 0x21;  // class, interface, host to device
inline constexpr std::uint8_t kHidGetRequestType = 0xA1;  // class, interface, device to host
inline constexpr std::uint8_t kStandardGetRequestType = 0x80;
inline constexpr std::uint8_t kGetReport = 0x01;
inline constexpr std::uint8_t kSetReport = 0x09;
inline constexpr std::uint8_t kGetDescriptor = 0x06;
inline constexpr std::uint8_t kFeatureReportType = 0x03;  // wValue's high byte
inline constexpr std::uint8_t kDeviceDescriptorType = 0x01;
inline constexpr std::uint8_t kConfigurationDescriptorType = 0x02;
// In a device descriptor.
inline constexpr std::size_t kDescriptorVendorId = 8;
inline constexpr std::size_t kDescriptorProductId = 10;

// Little-endian reads and writes over a span the caller has checked to be long enough.
inline std::uint16_t Le16(std::span<const std::uint8_t> at, std::size_t offset) {
  return static_cast<std::uint16_t>(at[offset] | at[offset + 1] << 8);
}
inline std::uint32_t Le32(std::span<const std::uint8_t> at, std::size_t offset) {
  return std::uint32_t{at[offset]} | std::uint32_t{at[offset + 1]} << 8 |
         std::uint32_t{at[offset + 2]} << 16 | std::uint32_t{at[offset + 3]} << 24;
}
inline std::uint64_t Le64(std::span<const std::uint8_t> at, std::size_t offset) {
  return std::uint64_t{Le32(at, offset)} | std::uint64_t{Le32(at, offset + 4)} << 32;
}
inline void PutLe16(std::span<std::uint8_t> at, std::size_t offset, std::uint16_t value) {
  at[offset] = static_cast<std::uint8_t>(value);
  at[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void PutLe32(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    at[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void PutLe64(std::span<std::uint8_t> at, std::size_t offset, std::uint64_t value) {
  PutLe32(at, offset, static_cast<std::uint32_t>(value));
  PutLe32(at, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace usb_trace
