/*
 * Builds pcapng blocks straight at the end of the caller's buffer. OpenBlock leaves room for the
 * length, the fields and options follow, and CloseBlock writes the total at both ends.
 * AppendPacket and AppendUsbmonBlock share AppendPacketBlock, which measures whatever its callback
 * appends. Padding counts from the start of the buffer, so a block has to begin at a multiple of
 * four; each finished block leaves the size at one again.
 */
#include "device/pcapng_writer.h"

#include <cstddef>

using namespace usb_trace;

namespace {

constexpr std::size_t kAlignment = 4;
constexpr std::size_t kOptionHeader = 4;
constexpr std::size_t kTimestampBytes = 8;

// Low byte first whatever the machine: 0x1234 becomes 34 12. The byte-order magic goes out the
// same way, which tells readers the order.
void Put16(TraceBytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(TraceBytes& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}
// A size of 13 grows to 16; 16 stays.
void Pad(TraceBytes& out) {
  while (out.size() % kAlignment != 0)
    out.push_back(0);
}
void PutBytes(TraceBytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  Pad(out);
}
// The length field holds the text's own size without the padding: "abc" writes 3 and then four
// bytes. It has 16 bits, so a text may have at most 65535 bytes. An empty text writes no option at
// all.
void PutOption(TraceBytes& out, std::uint16_t code, std::string_view text) {
  if (text.empty())
    return;
  Put16(out, code);
  Put16(out, static_cast<std::uint16_t>(text.size()));
  PutBytes(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
// pcapng puts the high word before the low one, though each word is itself little-endian here.
void PutTimestamp(TraceBytes& out, std::uint64_t micros) {
  Put32(out, static_cast<std::uint32_t>(micros >> 32));
  Put32(out, static_cast<std::uint32_t>(micros));
}
void EndOptions(TraceBytes& out) {
  Put16(out, kOptEnd);
  Put16(out, 0);
}

// Opens a block at the end of out; returns where it starts, for CloseBlock.
std::size_t OpenBlock(TraceBytes& out, std::uint32_t type) {
  // An offset and not a pointer, since later appends may move the buffer's memory.
  const std::size_t start = out.size();
  Put32(out, type);
  Put32(out, 0);  // the total length, known at the close
  return start;
}
void CloseBlock(TraceBytes& out, std::size_t start) {
  // The total counts its own trailing copy, hence the + 4: a block with 28 bytes so far gets 32.
  // The span for the leading copy is taken only after the last append.
  const auto total = static_cast<std::uint32_t>(out.size() - start + 4);
  Put32(out, total);
  PutLe32(std::span(out).subspan(start), 4, total);
}

}  // namespace

void AppendSectionHeader(TraceBytes& out, std::string_view application) {
  const std::size_t start = OpenBlock(out, kSectionHeaderBlock);
  Put32(out, kByteOrderMagic);
  Put16(out, kPcapngMajor);
  Put16(out, kPcapngMinor);
  Put32(out, 0xFFFFFFFF);  // section length unknown: the section grows as the program runs
  Put32(out, 0xFFFFFFFF);
  PutOption(out, kShbUserApplication, application);
  EndOptions(out);
  CloseBlock(out, start);
}

void AppendInterfaceDescription(TraceBytes& out, std::uint16_t link_type, std::string_view name,
                                std::string_view description) {
  const std::size_t start = OpenBlock(out, kInterfaceDescriptionBlock);
  Put16(out, link_type);
  Put16(out, 0);
  Put32(out, kSnapLength);
  PutOption(out, kIfName, name);
  PutOption(out, kIfDescription, description);
  // One byte of value, so the length is 1 and three zeroes follow as padding.
  Put16(out, kIfTsResolution);
  Put16(out, 1);
  out.push_back(kMicroseconds);
  Pad(out);
  EndOptions(out);
  CloseBlock(out, start);
}

namespace {

// An Enhanced Packet Block whose packet put_packet appends.
template <typename PutPacket>
void AppendPacketBlock(TraceBytes& out, std::uint32_t interface, std::uint64_t micros,
                       std::string_view comment, const PutPacket& put_packet) {
  const std::size_t start = OpenBlock(out, kEnhancedPacketBlock);
  Put32(out, interface);
  PutTimestamp(out, micros);
  // Captured and original length, both filled in once put_packet has run; they are equal because
  // nothing is cut.
  const std::size_t lengths = out.size();
  Put32(out, 0);
  Put32(out, 0);
  put_packet();
  // The 8 bytes are the two length fields. Measured before Pad: a packet of 61 bytes is recorded
  // as 61 and then gets three zeroes.
  const auto size = static_cast<std::uint32_t>(out.size() - lengths - 8);
  PutLe32(out, lengths, size);
  PutLe32(out, lengths + 4, size);
  Pad(out);
  if (!comment.empty()) {
    PutOption(out, kOptComment, comment);
    EndOptions(out);
  }
  CloseBlock(out, start);
}

}  // namespace

void AppendPacket(TraceBytes& out, std::uint32_t interface, std::uint64_t micros,
                  std::span<const std::uint8_t> packet, std::string_view comment) {
  AppendPacketBlock(out, interface, micros, comment,
                    [&] { out.insert(out.end(), packet.begin(), packet.end()); });
}

void AppendUsbmonBlock(TraceBytes& out, std::uint32_t interface, const UsbmonEvent& event,
                       std::string_view comment) {
  AppendPacketBlock(out, interface, event.micros, comment, [&] { AppendUsbmonPacket(out, event); });
}

void AppendStatistics(TraceBytes& out, std::uint32_t interface, std::uint64_t micros,
                      std::string_view comment) {
  const std::size_t start = OpenBlock(out, kInterfaceStatisticsBlock);
  Put32(out, interface);
  PutTimestamp(out, micros);
  PutOption(out, kOptComment, comment);
  for (const std::uint16_t code : {kIsbStartTime, kIsbEndTime}) {
    // The block marks a moment, so its start and end times are the same.
    Put16(out, code);
    Put16(out, kTimestampBytes);
    PutTimestamp(out, micros);
  }
  EndOptions(out);
  CloseBlock(out, start);
}

void AppendUsbmonPacket(TraceBytes& out, const UsbmonEvent& event) {
  const std::size_t start = out.size();
  // The zeroes stay in the header fields that are not set below, such as the setup bytes of a
  // completion.
  out.resize(start + kUsbmonHeaderSize, 0);
  // This span points into out, so out must not grow until the header is full; the data is appended
  // last. event.data must not lie in out itself, as the resize may move it.
  const std::span<std::uint8_t> header = std::span(out).subspan(start, kUsbmonHeaderSize);
  PutLe64(header, kUsbmonId, event.urb);
  header[kUsbmonType] = event.type;
  header[kUsbmonTransferType] = kControlTransfer;
  header[kUsbmonEndpoint] = event.device_to_host ? kDirectionIn : 0;
  header[kUsbmonDevice] = event.device;
  PutLe16(header, kUsbmonBus, event.bus);
  header[kUsbmonFlagSetup] = event.setup != nullptr ? 0 : kSetupAbsent;
  const bool submit = event.type != kComplete;
  // 0 says that data follows. Without data the flag tells why by direction: a read has none yet at
  // its submit, and a write carried its data at the submit, not at the completion.
  header[kUsbmonFlagData] = !event.data.empty()                ? 0
                            : submit && event.device_to_host   ? kDataInbound
                            : !submit && !event.device_to_host ? kDataOutbound
                                                               : 0;
  // 2'500'000 microseconds become 2 seconds and 500'000 microseconds.
  PutLe64(header, kUsbmonSeconds, event.micros / 1'000'000);
  PutLe32(header, kUsbmonMicros, static_cast<std::uint32_t>(event.micros % 1'000'000));
  PutLe32(header, kUsbmonStatus, static_cast<std::uint32_t>(event.status));
  PutLe32(header, kUsbmonLength, event.length);
  // Counts the bytes in this packet, so a submitted read has a length of 64 and yet 0 captured.
  PutLe32(header, kUsbmonCaptured, static_cast<std::uint32_t>(event.data.size()));
  if (event.setup != nullptr) {
    for (std::size_t i = 0; i < kSetupSize; ++i)
      header[kUsbmonSetup + i] = (*event.setup)[i];
  }
  PutLe32(header, kUsbmonTransferFlags, event.device_to_host ? kUrbDirectionIn : 0);
  out.insert(out.end(), event.data.begin(), event.data.end());
}
