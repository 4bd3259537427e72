/*
 * Turns the bytes of a USB capture into the feature report transfers of the boards in it. run()
 * picks a container reader by the first four bytes; the readers cut the file into packets and hand
 * them to packet(), which decodes them by the link type of their interface. event() joins the
 * submit and the completion of a transfer through pending_, and finish() files the result under
 * its device in devices_. Once the whole file has been walked, boards() chooses which devices are
 * boards. The first fault ends the reading, and nothing read so far is returned.
 */
#include "sim/trace_reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include "device/traced_hid_platform.h"
#include "device/usb_trace_format.h"

using namespace usb_trace;

namespace {

// Bounds of what one file may declare.
constexpr std::size_t kMaxInterfaces = 4096;
// A transfer whose completion is missing from the capture stays in pending_ to the end, so the map
// needs a bound of its own.
constexpr std::size_t kMaxPendingTransfers = 65536;
// A longer name is cut to this length, not refused.
constexpr std::size_t kMaxNameLength = 1024;
constexpr std::size_t kBlockBodyOffset = 8;
// Counted from the start of the block's body, as are the packet block constants below;
// kBlockBodyOffset counts from the block itself.
constexpr std::size_t kIdbOptionsOffset = 8;
constexpr std::size_t kEpbHeaderSize = 20;
constexpr std::size_t kEpbCapturedLength = 12;
constexpr std::size_t kSpbHeaderSize = 4;
constexpr std::size_t kPcapLinkType = 20;
constexpr std::size_t kPcapCapturedLength = 8;
// The upper half of the pcap field can carry other bits: 0x100000DC gives 0x00DC, link type 220.
constexpr std::uint32_t kLinkTypeMask = 0xFFFF;

using Bytes = std::span<const std::uint8_t>;

TraceReadError Fault(const std::string& what, std::size_t offset) {
  return {what + " (at byte " + std::to_string(offset) + ")"};
}

// Reads of a byte order chosen per section.
struct Order {
  bool big = false;
  std::uint16_t u16(Bytes at, std::size_t offset) const {
    const std::uint16_t v = Le16(at, offset);
    // The cast drops the bits that the shift pushes above 16: bytes 12 34 load as 0x3412, become
    // 0x341234 and end as 0x1234.
    return big ? static_cast<std::uint16_t>(v >> 8 | v << 8) : v;
  }
  std::uint32_t u32(Bytes at, std::size_t offset) const {
    const std::uint32_t v = Le32(at, offset);
    // Bytes 01 02 03 04 load as 0x04030201 and come out as 0x01020304.
    return big ? (v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24) : v;
  }
};

// A pcapng file adds one per interface description block. A pcap file has a single one, with both
// texts empty.
struct CaptureInterface {
  std::uint16_t link = 0;
  std::string name;
  std::string description;
};

// One packet of the capture with the interface it came on.
struct Packet {
  // Index into interfaces_ over the whole file, not the number written in the block, which starts
  // again in each section.
  std::size_t interface = 0;
  // A view into the caller's bytes, valid as long as they are.
  Bytes data;
  std::size_t offset = 0;  // in the file, for messages
};

// A device on a bus, as a capture tells them apart.
struct DeviceKey {
  // Both usbmon link types are stored as kLinkUsbLinux, so a device keeps one key whichever header
  // its packets have. USBPcap numbers its buses on its own and stays apart.
  std::uint16_t link = 0;
  std::uint16_t bus = 0;
  std::uint16_t address = 0;
  auto operator<=>(const DeviceKey&) const = default;
};

// One USB event of a control transfer.
struct UsbEvent {
  DeviceKey key;
  // Pairs a completion with its submit. It is unique only among open transfers: a later one may
  // carry the same value.
  std::uint64_t urb = 0;
  bool completion = false;
  bool finishes = false;  // the transfer is done with this event
  // Counts only on the event that finishes the transfer.
  bool ok = true;
  // Present on the event that opens a transfer; event() starts a new pending entry when it sees
  // one.
  std::optional<std::array<std::uint8_t, kSetupSize>> setup = std::nullopt;
  Bytes out_data = {};  // host to device
  Bytes in_data = {};   // device to host
};

// Owns copies of the data, since a transfer gathers it from several packets. Both vectors stop
// growing at kFeatureReportSize.
struct PendingTransfer {
  std::size_t interface = 0;
  std::array<std::uint8_t, kSetupSize> setup{};
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> in;
};

struct DeviceSeen {
  std::size_t order = 0;
  std::size_t interface = 0;
  // Empty until a device descriptor was read with success and long enough to hold both ids.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> ids;
  std::vector<TraceTransfer> transfers;
};

// Serves one trace: its members gather over the whole file and are not reset, so a second run()
// would mix two traces.
class TraceParser {
 public:
  Result<std::vector<TraceBoard>, TraceReadError> run(Bytes bytes);

 private:
  std::optional<TraceReadError> read_pcapng(Bytes bytes);
  std::optional<TraceReadError> read_pcap(Bytes bytes, Order order);
  std::optional<TraceReadError> read_options(Bytes options, Order order, CaptureInterface& into,
                                             std::size_t offset);
  std::optional<TraceReadError> packet(const Packet& packet);
  std::optional<TraceReadError> event(const UsbEvent& event, std::size_t interface,
                                      std::size_t offset);
  void finish(const DeviceKey& key, const PendingTransfer& transfer, bool ok);
  Result<std::vector<TraceBoard>, TraceReadError> boards() const;

  // Grows over all sections and is never shortened, because packets and devices refer to it by
  // index.
  std::vector<CaptureInterface> interfaces_;
  std::map<std::pair<DeviceKey, std::uint64_t>, PendingTransfer> pending_;
  std::map<DeviceKey, DeviceSeen> devices_;
  // Feature report transfers of all devices together; descriptor reads are not counted.
  std::size_t transfers_ = 0;
};

// Walks a list of code, length and padded value. Codes other than name and description are stepped
// over, and of a repeated option the last one stays. The list ends at kOptEnd or when fewer than
// four bytes are left.
std::optional<TraceReadError> TraceParser::read_options(Bytes options, Order order,
                                                        CaptureInterface& into,
                                                        std::size_t offset) {
  std::size_t at = 0;
  while (at + 4 <= options.size()) {
    const std::uint16_t code = order.u16(options, at);
    const std::uint16_t length = order.u16(options, at + 2);
    if (code == kOptEnd)
      return std::nullopt;
    // Values are padded to four bytes: a length of 5 takes 8, so the next option starts 12 bytes
    // on.
    const std::size_t padded = (std::size_t{length} + 3) / 4 * 4;
    // The loop condition guarantees four bytes from at on, so the subtraction cannot wrap.
    if (padded > options.size() - at - 4)
      return Fault("an interface option runs past its block", offset + at);
    // The names reach terminals, reports and the history: printable ASCII only.
    const auto text = [&] {
      // Only the text is capped; at still moves by the full padded length, so the next option is
      // found behind a long name.
      const Bytes value = options.subspan(at + 4, std::min<std::size_t>(length, kMaxNameLength));
      std::string printable;
      // Works byte by byte, so a character of two bytes in UTF-8 becomes two question marks.
      for (const std::uint8_t byte : value)
        printable += byte >= ' ' && byte < 0x7F ? static_cast<char>(byte) : '?';
      return printable;
    };
    if (code == kIfName)
      into.name = text();
    else if (code == kIfDescription)
      into.description = text();
    at += 4 + padded;
  }
  return std::nullopt;
}

// Walks the blocks by their lengths and skips types it does not use. A file may hold several
// sections, and each sets its own byte order and numbers its interfaces from zero.
std::optional<TraceReadError> TraceParser::read_pcapng(Bytes bytes) {
  Order order;
  std::size_t section_base = 0;
  bool in_section = false;
  for (std::size_t offset = 0; offset < bytes.size();) {
    const Bytes rest = bytes.subspan(offset);
    if (rest.size() < kBlockFrame)
      return Fault("the file ends inside a block", offset);
    std::uint32_t type = order.u32(rest, 0);
    // This type reads the same in both byte orders, so it is recognised before the order of the
    // new section is known. The order has to be settled here, ahead of the length below, which
    // depends on it.
    if (Le32(rest, 0) == kSectionHeaderBlock) {
      if (rest.size() < kBlockFrame + 4)
        return Fault("the file ends inside a section header", offset);
      const std::uint32_t magic = Le32(rest, kBlockBodyOffset);
      if (magic == kByteOrderMagic)
        order.big = false;
      else if (Order{true}.u32(rest, kBlockBodyOffset) == kByteOrderMagic)
        order.big = true;
      else
        return Fault("a section header with an unknown byte order", offset);
      type = kSectionHeaderBlock;
      // With two interfaces in the first section, interface 0 of the second becomes index 2.
      section_base = interfaces_.size();
      in_section = true;
    }
    if (!in_section)
      return Fault("a block before any section header", offset);
    const std::uint32_t length = order.u32(rest, 4);
    // The lower bound also keeps the loop moving, as a length of zero would leave offset where it
    // is, and lets the subtractions below not wrap.
    if (length < kBlockFrame || length % 4 != 0 || length > rest.size())
      return Fault("a block with a length that does not fit the file", offset);
    // A block repeats its length at its end; a difference shows that the walk has lost the block
    // borders.
    if (order.u32(rest, length - 4) != length)
      return Fault("a block whose two lengths differ", offset);
    const Bytes body = rest.subspan(kBlockBodyOffset, length - kBlockFrame);
    if (type == kInterfaceDescriptionBlock) {
      if (body.size() < kIdbOptionsOffset)
        return Fault("an interface description too short", offset);
      if (interfaces_.size() >= kMaxInterfaces)
        return Fault("more interfaces than a trace may have", offset);
      CaptureInterface added{order.u16(body, 0), {}, {}};
      if (auto fault = read_options(body.subspan(kIdbOptionsOffset), order, added,
                                    offset + kBlockBodyOffset + kIdbOptionsOffset))
        return fault;
      interfaces_.push_back(std::move(added));
    } else if (type == kEnhancedPacketBlock) {
      if (body.size() < kEpbHeaderSize)
        return Fault("a packet block too short", offset);
      // From the number within the section to the index in interfaces_.
      const std::size_t interface = section_base + order.u32(body, 0);
      const std::uint32_t captured = order.u32(body, kEpbCapturedLength);
      if (interface >= interfaces_.size())
        return Fault("a packet of an interface not described", offset);
      // The captured length may be smaller than what is left, as padding and options can follow
      // the data.
      if (captured > body.size() - kEpbHeaderSize)
        return Fault("a packet longer than its block", offset);
      if (auto fault = packet({interface, body.subspan(kEpbHeaderSize, captured), offset}))
        return fault;
    } else if (type == kSimplePacketBlock) {
      // A simple packet names no interface and belongs to the first one of its section, which must
      // have been described before it.
      if (body.size() < kSpbHeaderSize || section_base >= interfaces_.size())
        return Fault("a simple packet block without its interface", offset);
      // The field holds the packet's length on the wire, which can exceed what was captured: 100
      // in a body with 64 bytes behind the field gives 64.
      const std::size_t captured =
          std::min<std::size_t>(order.u32(body, 0), body.size() - kSpbHeaderSize);
      if (auto fault = packet({section_base, body.subspan(kSpbHeaderSize, captured), offset}))
        return fault;
    }
    offset += length;
  }
  return std::nullopt;
}

// One header and then records without padding, all of the same link type, so every packet belongs
// to interface 0.
std::optional<TraceReadError> TraceParser::read_pcap(Bytes bytes, Order order) {
  if (bytes.size() < kPcapFileHeaderSize)
    return Fault("the file ends inside its header", 0);
  interfaces_.push_back(
      {static_cast<std::uint16_t>(order.u32(bytes, kPcapLinkType) & kLinkTypeMask), {}, {}});
  for (std::size_t offset = kPcapFileHeaderSize; offset < bytes.size();) {
    const Bytes rest = bytes.subspan(offset);
    if (rest.size() < kPcapRecordHeaderSize)
      return Fault("the file ends inside a packet header", offset);
    const std::uint32_t captured = order.u32(rest, kPcapCapturedLength);
    if (captured > rest.size() - kPcapRecordHeaderSize)
      return Fault("a packet longer than the rest of the file", offset);
    if (auto fault = packet({0, rest.subspan(kPcapRecordHeaderSize, captured), offset}))
      return fault;
    // The check above keeps the step within the file, so offset ends at its size at most.
    offset += kPcapRecordHeaderSize + captured;
  }
  return std::nullopt;
}

// Decodes one usbmon packet. The two link types differ in the header size, given by header, and so
// in where the data starts. event stays empty for a packet of no interest, which is not a fault.
std::optional<TraceReadError> UsbmonEvent(const Packet& packet, std::size_t header,
                                          std::uint16_t link, std::optional<UsbEvent>& event) {
  const Bytes p = packet.data;
  if (p.size() < header)
    return Fault("a packet shorter than its usbmon header", packet.offset);
  // The mask removes the direction bit: 0x00 and 0x80 are both endpoint 0.
  if (p[kUsbmonTransferType] != kControlTransfer || (p[kUsbmonEndpoint] & 0x7F) != 0)
    return std::nullopt;  // not the control endpoint: nothing of the board's reports
  const std::uint32_t captured = Le32(p, kUsbmonCaptured);
  if (captured > p.size() - header)
    return Fault("a usbmon packet that claims more data than it holds", packet.offset);
  const Bytes data = p.subspan(header, captured);
  const std::uint8_t type = p[kUsbmonType];
  if (type != kSubmit && type != kComplete && type != kSubmitError)
    return Fault("a usbmon packet of an unknown event type", packet.offset);
  // A submit error ends the transfer as a completion does, but never as ok, whatever its status
  // field says.
  UsbEvent made{.key = {link, Le16(p, kUsbmonBus), p[kUsbmonDevice]},
                .urb = Le64(p, kUsbmonId),
                .completion = type != kSubmit,
                .finishes = type != kSubmit,
                .ok = type == kComplete && Le32(p, kUsbmonStatus) == 0};
  const bool in = (p[kUsbmonEndpoint] & kDirectionIn) != 0;
  // A zero flag means that the setup bytes are present. Without them no pending entry is opened
  // and a later completion finds nothing to join.
  if (type == kSubmit && p[kUsbmonFlagSetup] == 0) {
    made.setup.emplace();
    std::copy_n(p.begin() + kUsbmonSetup, kSetupSize, made.setup->begin());
  }
  (in ? made.in_data : made.out_data) = data;
  event = made;
  return std::nullopt;
}

// Decodes one USBPcap packet. Depending on the header, a control transfer comes as setup, data and
// complete stages or as a plain request and its completion; both end up as the same kind of event.
std::optional<TraceReadError> UsbPcapEvent(const Packet& packet, std::optional<UsbEvent>& event) {
  const Bytes p = packet.data;
  if (p.size() < kUsbPcapHeaderSize)
    return Fault("a packet shorter than its USBPcap header", packet.offset);
  // The header gives its own length, and the data starts there, not at a fixed offset.
  const std::uint16_t header = Le16(p, kUsbPcapHeaderLength);
  if (header < kUsbPcapHeaderSize || header > p.size())
    return Fault("a USBPcap header of a length that does not fit its packet", packet.offset);
  if (p[kUsbPcapTransfer] != kControlTransfer || (p[kUsbPcapEndpoint] & 0x7F) != 0)
    return std::nullopt;
  const std::uint32_t length = Le32(p, kUsbPcapDataLength);
  if (length > p.size() - header)
    return Fault("a USBPcap packet that claims more data than it holds", packet.offset);
  Bytes data = p.subspan(header, length);
  const bool completion = (p[kUsbPcapInfo] & kUsbPcapCompletion) != 0;
  // Captures of older USBPcap versions give control transfers no stage.
  const bool staged = header >= kUsbPcapControlHeaderSize;
  // A request without a stage is handled as a setup stage, since its data starts with the setup
  // packet too.
  const std::uint8_t stage = staged ? p[kUsbPcapStage] : kStageSetup;
  // With stages, only the completion of the last one finishes the transfer; an earlier completion
  // just adds its data. Without stages, the first completion finishes it.
  UsbEvent made{.key = {kLinkUsbPcap, Le16(p, kUsbPcapBus), Le16(p, kUsbPcapDevice)},
                .urb = Le64(p, kUsbPcapIrpId),
                .completion = completion,
                .finishes = completion && (!staged || stage == kStageComplete),
                .ok = Le32(p, kUsbPcapStatus) == 0};
  if (!completion && stage == kStageSetup) {
    if (data.size() < kSetupSize)
      return Fault("a USBPcap setup stage without its setup packet", packet.offset);
    made.setup.emplace();
    std::copy_n(data.begin(), kSetupSize, made.setup->begin());
    // What follows the setup packet is data from the host: of 72 bytes, the first 8 are the setup
    // and 64 remain.
    data = data.subspan(kSetupSize);
  }
  (completion ? made.in_data : made.out_data) = data;
  event = made;
  return std::nullopt;
}

// Link types other than the three USB ones leave made empty, so their packets are passed over and
// a capture may mix USB with other interfaces. The readers have checked the interface index before
// the call.
std::optional<TraceReadError> TraceParser::packet(const Packet& packet) {
  const std::uint16_t link = interfaces_[packet.interface].link;
  std::optional<UsbEvent> made;
  std::optional<TraceReadError> fault;
  if (link == kLinkUsbLinuxMmapped)
    fault = UsbmonEvent(packet, kUsbmonHeaderSize, kLinkUsbLinux, made);
  else if (link == kLinkUsbLinux)
    fault = UsbmonEvent(packet, kUsbmonShortHeaderSize, kLinkUsbLinux, made);
  else if (link == kLinkUsbPcap)
    fault = UsbPcapEvent(packet, made);
  if (fault || !made)
    return fault;
  return event(*made, packet.interface, packet.offset);
}

std::optional<TraceReadError> TraceParser::event(const UsbEvent& made, std::size_t interface,
                                                 std::size_t offset) {
  const auto id = std::pair(made.key, made.urb);
  auto found = pending_.find(id);
  if (made.setup) {
    // Checked before the insertion, so the map never holds more than the limit.
    if (pending_.size() >= kMaxPendingTransfers)
      return Fault("more transfers left open than a trace may have", offset);
    // An id used again while its old transfer is still open replaces that transfer, which is then
    // dropped without a record.
    found = pending_.insert_or_assign(id, PendingTransfer{interface, *made.setup, {}, {}}).first;
  }
  if (found == pending_.end())
    return std::nullopt;  // its submit came before the capture began
  PendingTransfer& transfer = found->second;
  const auto add = [](std::vector<std::uint8_t>& to, Bytes data) {
    // The inner min keeps the subtraction from wrapping. With kFeatureReportSize - 4 bytes held
    // and 10 arriving, 4 are kept and the rest is dropped.
    const std::size_t room = kFeatureReportSize - std::min(kFeatureReportSize, to.size());
    to.insert(to.end(), data.begin(),
              data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
  };
  add(transfer.out, made.out_data);
  add(transfer.in, made.in_data);
  if (made.finishes) {
    // Has to come before the erase, as transfer refers into the entry.
    finish(made.key, transfer, made.ok);
    pending_.erase(found);
    // Exactly kMaxTraceTransfers pass; the one after them ends the reading.
    if (transfers_ > kMaxTraceTransfers)
      return Fault("more transfers than a trace may have", offset);
  }
  return std::nullopt;
}

// Sorts a finished transfer by its setup packet: s[0] is the request type, s[1] the request, s[2]
// the report id and s[3] the report or descriptor type. A read of the device descriptor starts
// with 80 06 00 01.
void TraceParser::finish(const DeviceKey& key, const PendingTransfer& transfer, bool ok) {
  const auto& s = transfer.setup;
  const std::uint8_t value_type = s[3];
  const bool descriptor = s[0] == kStandardGetRequestType && s[1] == kGetDescriptor &&
                          value_type == kDeviceDescriptorType;
  const bool set =
      s[0] == kHidSetRequestType && s[1] == kSetReport && value_type == kFeatureReportType;
  const bool get =
      s[0] == kHidGetRequestType && s[1] == kGetReport && value_type == kFeatureReportType;
  // Returns before devices_ is touched, so a device with other requests alone gets no entry.
  if (!descriptor && !set && !get)
    return;
  DeviceSeen& device = devices_[key];
  if (device.transfers.empty() && !device.ids) {
    // The lookup has already inserted the key, so the first device of a trace gets 1.
    device.order = devices_.size();
    device.interface = transfer.interface;
  }
  if (descriptor) {
    // A failed or short read leaves the ids as they were. The product id ends at byte 12 of the
    // descriptor, so a first read of 8 bytes tells nothing yet.
    if (ok && transfer.in.size() >= kDescriptorProductId + 2)
      device.ids = std::pair(Le16(transfer.in, kDescriptorVendorId),
                             Le16(transfer.in, kDescriptorProductId));
    return;
  }
  TraceTransfer made{.kind = set ? TraceTransfer::Kind::Set : TraceTransfer::Kind::Get, .ok = ok};
  const std::uint8_t report_id = s[2];
  const std::vector<std::uint8_t>& data = set ? transfer.out : transfer.in;
  // Report id 0 does not travel on the bus; any other leads the data.
  const std::size_t at = report_id == 0 ? 1 : 0;
  // Stays in place when the transfer carried no data, as in a failed read; for a nonzero id, the
  // data then overwrites it with its own first byte.
  made.report[0] = report_id;
  const std::size_t n = std::min(data.size(), kFeatureReportSize - at);
  std::copy_n(data.begin(), n, made.report.begin() + static_cast<std::ptrdiff_t>(at));
  // With id 0, 8 data bytes give 9; with id 5, whose byte is among the data, 8 bytes give 8. No
  // data at all gives 1, the id alone.
  made.length = std::max<std::size_t>(at + n, 1);
  // Appended when the transfer finishes, so the order is that of completion, not of submission.
  device.transfers.push_back(made);
  ++transfers_;
}

// Reads "usb VID:PID port PORT serial SERIAL" as the recording program describes an interface.
void ReadOwnDescription(const std::string& description, TraceBoard& board) {
  std::istringstream words(description);
  std::string word;
  // Words other than the two keys are stepped over. A value ends at the next space, and a key
  // without a value leaves its field empty.
  while (words >> word) {
    if (word == "port")
      words >> board.port;
    else if (word == "serial")
      words >> board.serial;
  }
}

Result<std::vector<TraceBoard>, TraceReadError> TraceParser::boards() const {
  const auto is_board = [](const DeviceSeen& device) {
    // Empty ids never compare equal to a pair.
    return device.ids == std::pair(kBoardVendorId, kBoardProductId);
  };
  // Points into devices_, which does not change while this method runs.
  std::vector<std::pair<const DeviceKey*, const DeviceSeen*>> chosen;
  for (const auto& [key, device] : devices_) {
    if (is_board(device))
      chosen.emplace_back(&key, &device);
  }
  if (chosen.empty()) {
    // Without descriptors, the only device that exchanges feature reports.
    for (const auto& [key, device] : devices_) {
      // A device with ids is known not to be a board at this point, so its reports do not make the
      // choice ambiguous.
      if (!device.ids && !device.transfers.empty())
        chosen.emplace_back(&key, &device);
    }
    if (chosen.size() != 1) {
      return TraceReadError{
          chosen.empty()
              ? "it holds no feature report of a board 03eb:6202"
              : "it holds feature reports of several devices and no descriptor that tells the "
                "board (03eb:6202) among them: capture from before the board is plugged in"};
    }
  }
  // The map is ordered by link, bus and address; this brings back the order of appearance.
  std::sort(chosen.begin(), chosen.end(),
            [](const auto& a, const auto& b) { return a.second->order < b.second->order; });
  std::vector<TraceBoard> boards;
  for (const auto& [key, device] : chosen) {
    TraceBoard board;
    const CaptureInterface& on = interfaces_[device->interface];
    // Only a trace with the recording program's own description has a device path as its interface
    // name. In other captures bus 3, address 7 gives "usb:3.7", and port and serial stay empty.
    if (on.description.starts_with(kTraceDescriptionIds) && !on.name.empty()) {
      board.path = on.name;
      ReadOwnDescription(on.description, board);
    } else {
      board.path = "usb:" + std::to_string(key->bus) + "." + std::to_string(key->address);
    }
    board.transfers = device->transfers;
    boards.push_back(std::move(board));
  }
  return boards;
}

Result<std::vector<TraceBoard>, TraceReadError> TraceParser::run(Bytes bytes) {
  if (bytes.size() < 4)
    return TraceReadError{"it is too short to be a capture"};
  std::optional<TraceReadError> fault;
  // The writer's byte order is unknown here, so the pcap magics are tried both ways. Their micro
  // and nano forms differ in the unit of the timestamps, which are not read.
  const std::uint32_t magic = Le32(bytes, 0);
  if (magic == kSectionHeaderBlock)
    fault = read_pcapng(bytes);
  else if (magic == kPcapMagicMicro || magic == kPcapMagicNano)
    fault = read_pcap(bytes, Order{false});
  else if (Order{true}.u32(bytes, 0) == kPcapMagicMicro ||
           Order{true}.u32(bytes, 0) == kPcapMagicNano)
    fault = read_pcap(bytes, Order{true});
  else
    return TraceReadError{"it is neither pcapng nor pcap"};
  if (fault)
    return *fault;
  // Tells a capture of the wrong kind from a USB capture without a board, which boards() reports
  // in its own words.
  const bool usb = std::any_of(interfaces_.begin(), interfaces_.end(), [](const auto& i) {
    return i.link == kLinkUsbLinux || i.link == kLinkUsbLinuxMmapped || i.link == kLinkUsbPcap;
  });
  if (!usb)
    return TraceReadError{"it holds no USB capture (link types 189, 220 or 249)"};
  return boards();
}

}  // namespace

// The result owns its data, so the bytes may go once this returns.
Result<std::vector<TraceBoard>, TraceReadError> ReadTrace(std::span<const std::uint8_t> bytes) {
  return TraceParser().run(bytes);
}

Result<std::vector<TraceBoard>, TraceReadError> ReadTraceFile(const std::filesystem::path& path) {
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  std::error_code error;
  // A path that cannot be examined sets error and gives the system's message; a directory leaves
  // it clear and gets the fixed text.
  if (!std::filesystem::is_regular_file(path, error))
    return TraceReadError{error ? error.message() : "it is not a regular file"};
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return TraceReadError{"it cannot be opened"};
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error)
    return TraceReadError{error.message()};
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxTraceFileBytes)
    return TraceReadError{"it is larger than " + std::to_string(kMaxTraceFileBytes >> 20) + " MiB"};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that became shorter after its size was taken. An empty file passes here and is
  // refused by run() as too short.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
    return TraceReadError{"it could not be read whole"};
  return ReadTrace(bytes);
}
