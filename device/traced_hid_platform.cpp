/*
 * Passes HID calls on to an inner platform and records them as a pcapng trace of usbmon packets.
 * enumerate() notes boards that come and go, opening ties a handle to a traced interface, and each
 * feature transfer on such a handle becomes a submit and a completion. Blocks gather in buffer_
 * and leave through flush(), all under mutex_, while the inner calls run outside the lock. When
 * the size limit or a failed write stops the trace, callers still get the inner platform's
 * results.
 */
#include "device/traced_hid_platform.h"

#include <array>
#include <chrono>
#include <cstdio>

using namespace usb_trace;

namespace {

// Every interface shows on one bus, each device at an address of its own from 1.
constexpr std::uint16_t kTraceBus = 1;
constexpr std::uint8_t kFirstAddress = 1;
constexpr std::uint8_t kLastAddress = 127;
constexpr std::size_t kTransferBlocksReserve = 1024;

using Setup = std::array<std::uint8_t, kSetupSize>;

// Wall time, because the trace's timestamps count from the Unix epoch.
std::uint64_t NowMicros() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The eight setup bytes of a control transfer: type and request, then value, index and length as
// little-endian words.
Setup MakeSetup(std::uint8_t request_type, std::uint8_t request, std::uint16_t value,
                std::uint16_t length) {
  Setup setup{request_type, request};
  PutLe16(setup, 2, value);
  PutLe16(setup, 4, 0);  // the board's HID interface is interface 0
  PutLe16(setup, 6, length);
  return setup;
}

// A word of the interface's description: no spaces or control bytes, so it reads back whole.
std::string DescriptionWord(const std::string& text) {
  // "port 3" becomes "port?3". The cast keeps bytes above 0x7f, as in UTF-8 text; where char is
  // signed they would otherwise compare as negative and turn into '?'.
  std::string word;
  for (const char c : text)
    word += static_cast<unsigned char>(c) > ' ' && c != '\x7f' ? c : '?';
  return word;
}

// Four digits each with leading zeroes, so 0x03EB and 0x6202 give "03eb:6202".
std::string IdsText(std::uint16_t vid, std::uint16_t pid) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04x:%04x", vid, pid);
  return text.data();
}

// The descriptors that a capture of the device's plug-in would show, so that Wireshark knows the
// interface as HID and a reader finds the device by its ids: the device descriptor and a
// configuration of one HID interface.
std::array<std::uint8_t, 18> DeviceDescriptor(std::uint16_t vid, std::uint16_t pid) {
  // USB 2.00 and a packet size of 64 for endpoint 0. What is not set stays 0, so the string
  // indexes at 14 to 16 say that there are no strings.
  std::array<std::uint8_t, 18> d{18, kDeviceDescriptorType, 0x00, 0x02, 0, 0, 0, 64};
  PutLe16(d, kDescriptorVendorId, vid);
  PutLe16(d, kDescriptorProductId, pid);
  d[12] = 0x00;  // bcdDevice 1.00
  d[13] = 0x01;
  d[17] = 1;  // one configuration
  return d;
}
// The 18 in the third byte is the total length, 9 for the configuration and 9 for the interface,
// and has to change with the array. The interface lists no endpoints.
constexpr std::array<std::uint8_t, 18> kConfigurationDescriptor{
    9,  kConfigurationDescriptorType,
    18, 0,
    1,  1,
    0,  0x80,
    50,  // one interface, bus powered
    9,  0x04,
    0,  0,
    0,  0x03,
    0,  0,
    0,  // interface 0, class HID
};

}  // namespace

TracedHidPlatform::TracedHidPlatform(HidPlatform& inner, std::unique_ptr<TraceFile> file,
                                     std::uint64_t max_bytes, const std::string& application,
                                     Notice notice)
    : inner_(inner), file_(std::move(file)), max_bytes_(max_bytes), notice_(std::move(notice)) {
  buffer_.reserve(kTransferBlocksReserve);
  const std::lock_guard lock(mutex_);
  // The section header has to be the first block of the file. It counts towards max_bytes as well,
  // so a very small limit stops the trace here, and notice_ is then called from the constructor.
  AppendSectionHeader(buffer_, application);
  flush();
}

bool TracedHidPlatform::stopped() const {
  const std::lock_guard lock(mutex_);
  return stopped_;
}

std::uint64_t TracedHidPlatform::bytes_written() const {
  const std::lock_guard lock(mutex_);
  return written_;
}

// Runs with mutex_ held, and so does notice_: other threads' traced calls wait until it returns.
// flush() gets here once at most, since it turns back early when stopped_ is set.
void TracedHidPlatform::stop(const std::string& why) {
  stopped_ = true;
  buffer_.clear();
  if (notice_)
    notice_(why);
}

// The caller holds mutex_ and has put only whole blocks into buffer_.
void TracedHidPlatform::flush() {
  if (stopped_) {
    buffer_.clear();
    return;
  }
  // The buffer goes out whole or not at all, so the limit does not cut a block in two. With a
  // limit of 1000 and 900 written, 100 more bytes still fit and 101 stop the trace.
  if (written_ + buffer_.size() > max_bytes_) {
    stop("the trace reached its limit of " + std::to_string(max_bytes_) +
         " bytes; what follows is not traced");
    return;
  }
  if (!file_->write(buffer_)) {
    stop("the trace file takes no more; what follows is not traced");
    return;
  }
  written_ += buffer_.size();
  buffer_.clear();
}

// The caller holds mutex_ and flushes afterwards. The first call for a path appends its
// description and two descriptor exchanges; later calls return the stored entry and ignore the
// other arguments, so a board that comes back at the same path keeps its index and address.
const TracedHidPlatform::Interface& TracedHidPlatform::interface_of(const std::string& path,
                                                                    std::uint16_t vid,
                                                                    std::uint16_t pid,
                                                                    const std::string& port,
                                                                    const std::string& serial) {
  if (const auto found = interfaces_.find(path); found != interfaces_.end())
    return found->second;
  // Readers number interfaces by the order of their description blocks, so the index is the count
  // so far, and an entry must not be erased.
  const auto index = static_cast<std::uint32_t>(interfaces_.size());
  // Addresses wrap within 1 to 127: index 0 gets 1, 126 gets 127 and 127 gets 1 again. The block's
  // interface index still tells such devices apart.
  const auto address = static_cast<std::uint8_t>(kFirstAddress + index % kLastAddress);
  std::string description = kTraceDescriptionIds + IdsText(vid, pid);
  if (!port.empty())
    description += kTraceDescriptionPort + DescriptionWord(port);
  if (!serial.empty())
    description += kTraceDescriptionSerial + DescriptionWord(serial);
  AppendInterfaceDescription(buffer_, kLinkUsbLinuxMmapped, path, description);
  const std::uint64_t now = NowMicros();
  // Writes an exchange made up here, without asking the device: a submit and its completion with
  // the same urb number and the same time.
  const auto descriptor_exchange = [&](std::uint8_t type, std::span<const std::uint8_t> reply,
                                       std::string_view comment) {
    // The value of a descriptor request has the type in its high byte and the descriptor's index,
    // here 0, in the low one.
    const Setup setup =
        MakeSetup(kStandardGetRequestType, kGetDescriptor, static_cast<std::uint16_t>(type << 8),
                  static_cast<std::uint16_t>(reply.size()));
    const std::uint64_t urb = next_urb_++;
    AppendUsbmonBlock(buffer_, index,
                      {.urb = urb,
                       .type = kSubmit,
                       .device_to_host = true,
                       .bus = kTraceBus,
                       .device = address,
                       .micros = now,
                       .setup = &setup,
                       .status = kStatusInProgress,
                       .length = static_cast<std::uint32_t>(reply.size())},
                      comment);
    AppendUsbmonBlock(buffer_, index,
                      {.urb = urb,
                       .type = kComplete,
                       .device_to_host = true,
                       .bus = kTraceBus,
                       .device = address,
                       .micros = now,
                       .length = static_cast<std::uint32_t>(reply.size()),
                       .data = reply});
  };
  descriptor_exchange(kDeviceDescriptorType, DeviceDescriptor(vid, pid), kTraceDescriptorComment);
  descriptor_exchange(kConfigurationDescriptorType, kConfigurationDescriptor, {});
  return interfaces_.emplace(path, Interface{index, address}).first->second;
}

std::vector<HidInterface> TracedHidPlatform::enumerate() {
  std::vector<HidInterface> found = inner_.enumerate();
  const std::lock_guard lock(mutex_);
  if (stopped_)
    return found;
  // A set, so that a path listed twice counts as one board.
  std::set<std::string> boards;
  for (const HidInterface& device : found) {
    // Kept for every device, not just boards, so that note_open can later describe whatever path
    // is opened.
    known_[device.path] = device;
    if (device.vendor_id == kBoardVendorId && device.product_id == kBoardProductId)
      boards.insert(device.path);
  }
  const std::uint64_t now = NowMicros();
  // Compared with the last look: if that had boards one and two and this one has two and three,
  // three arrives, one is removed and two gets no block. On the first look looked_ is false, and
  // the boards found are marked as present, not as arriving.
  for (const std::string& path : boards) {
    if (present_.contains(path))
      continue;
    const HidInterface& device = known_[path];
    const Interface& traced =
        interface_of(path, device.vendor_id, device.product_id, device.port, device.serial);
    AppendStatistics(buffer_, traced.index, now,
                     looked_ ? kTraceArrivalComment : kTracePresentComment);
  }
  // at() finds each path, since a path enters present_ only after interface_of has stored it.
  for (const std::string& path : present_) {
    if (!boards.contains(path))
      AppendStatistics(buffer_, interfaces_.at(path).index, now, kTraceRemovalComment);
  }
  // Only now, as both loops above need the former set.
  present_ = std::move(boards);
  looked_ = true;
  flush();
  return found;
}

void TracedHidPlatform::note_open(const std::string& path, THandle handle) {
  // A failed open leaves nothing in the trace.
  if (handle == INVALID_HANDLE_VALUE)
    return;
  const std::lock_guard lock(mutex_);
  const auto known = known_.find(path);
  // A path that no enumeration has listed is described with the values of a default HidInterface.
  HidInterface device;
  if (known != known_.end())
    device = known->second;
  // Replaces an older entry, should the system give out the same handle value again.
  handles_[handle] =
      interface_of(path, device.vendor_id, device.product_id, device.port, device.serial);
  flush();
}

THandle TracedHidPlatform::open(const std::string& path) {
  const THandle handle = inner_.open(path);
  note_open(path, handle);
  return handle;
}

OpenResult TracedHidPlatform::open_locked(const std::string& path) {
  const OpenResult opened = inner_.open_locked(path);
  note_open(path, opened.handle);
  return opened;
}

// Called after the inner transfer, with submitted taken before it. Both packets are appended under
// one lock, so a pair stays together even when several threads transfer. Handles not opened
// through this object are left out.
void TracedHidPlatform::trace_transfer(THandle handle, bool device_to_host, std::uint64_t submitted,
                                       std::span<const std::uint8_t, kFeatureReportSize> report,
                                       int received) {
  const std::uint64_t completed = NowMicros();
  const std::lock_guard lock(mutex_);
  const auto traced = handles_.find(handle);
  if (stopped_ || traced == handles_.end())
    return;
  const Interface& to = traced->second;
  // Report id 0 is not sent on the bus: the device uses no numbered reports.
  const std::uint8_t report_id = report[kReportIdOffset];
  // With id 0 the 65-byte report counts as 64 on the bus, and 65 received means 64 moved. Any
  // other id is part of the data: nothing is skipped and 65 are asked for.
  const std::size_t skip = report_id == 0 ? 1 : 0;
  const auto asked = static_cast<std::uint16_t>(kFeatureReportSize - skip);
  const Setup setup =
      MakeSetup(device_to_host ? kHidGetRequestType : kHidSetRequestType,
                device_to_host ? kGetReport : kSetReport,
                static_cast<std::uint16_t>(kFeatureReportType << 8 | report_id), asked);
  const bool ok = received >= 0;
  // An answer no longer than the skipped id byte moved nothing; the comparison also keeps the
  // unsigned subtraction from wrapping. received must not exceed the report's size, because moved
  // cuts the span below.
  const std::size_t moved = !ok ? 0
                            : received > static_cast<int>(skip)
                                ? static_cast<std::size_t>(received) - skip
                                : 0;
  const std::span<const std::uint8_t> sent = report.subspan(skip);
  const std::uint64_t urb = next_urb_++;
  // A write carries its data here, a read in the completion.
  const UsbmonEvent submit{.urb = urb,
                           .type = kSubmit,
                           .device_to_host = device_to_host,
                           .bus = kTraceBus,
                           .device = to.address,
                           .micros = submitted,
                           .setup = &setup,
                           .status = kStatusInProgress,
                           .length = asked,
                           .data = device_to_host ? std::span<const std::uint8_t>{} : sent};
  // Shares the submit's urb number, by which readers pair the two. setup stays null, as only a
  // submit has one. A write that succeeded counts as moved in full.
  const UsbmonEvent complete{
      .urb = urb,
      .type = kComplete,
      .device_to_host = device_to_host,
      .bus = kTraceBus,
      .device = to.address,
      .micros = completed,
      .status = ok ? 0 : kStatusStalled,
      .length = static_cast<std::uint32_t>(device_to_host ? moved
                                           : ok           ? asked
                                                          : 0),
      .data = device_to_host ? report.subspan(skip, moved) : std::span<const std::uint8_t>{}};
  AppendUsbmonBlock(buffer_, to.index, submit);
  AppendUsbmonBlock(buffer_, to.index, complete);
  flush();
}

bool TracedHidPlatform::set_feature(THandle handle,
                                    std::span<const std::uint8_t, kFeatureReportSize> report) {
  const std::uint64_t submitted = NowMicros();
  const bool ok = inner_.set_feature(handle, report);
  // The inner call reports only success, so that is turned into a byte count: the full report, or
  // -1 for a failure.
  trace_transfer(handle, false, submitted, report, ok ? static_cast<int>(kFeatureReportSize) : -1);
  return ok;
}

int TracedHidPlatform::get_feature(THandle handle,
                                   std::span<std::uint8_t, kFeatureReportSize> report) {
  const std::uint64_t submitted = NowMicros();
  const int received = inner_.get_feature(handle, report);
  // Comes after the inner call, so that the report already holds the reply.
  trace_transfer(handle, true, submitted, report, received);
  return received;
}

void TracedHidPlatform::close(THandle handle) {
  inner_.close(handle);
  const std::lock_guard lock(mutex_);
  // From here on a transfer on this value is still passed on but not traced, until an open ties it
  // to an interface again.
  handles_.erase(handle);
}
