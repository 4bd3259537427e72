#include "sim/uhid/uhid_bridge.h"

#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <span>
#include <thread>

namespace {

constexpr std::uint32_t kDeviceVersion = 0x0100;
constexpr char kPhys[] = "tv7r45-uhid";

// The kernel takes any nonzero error as a failed transfer and returns EIO to the caller.
constexpr std::uint16_t kTransferFailed = EIO;

// Bytes of an event up to and including its member of the union.
template <class Member>
constexpr std::size_t EventSize() {
  return offsetof(uhid_event, u) + sizeof(Member);
}

template <std::size_t N>
void CopyText(std::uint8_t (&into)[N], const std::string& text) {
  // Always leaves a terminating zero.
  std::copy_n(text.begin(), std::min(text.size(), N - 1), into);
}

}  // namespace

UhidBridge::UhidBridge(UniqueFd uhid, BoardEmulator& board, BoardIdentity identity)
    : uhid_(std::move(uhid)), board_(board), identity_(std::move(identity)) {
  // The restart of a finished upload happens inside the transfer that carried the last data;
  // it is carried out only once that transfer has been answered, or the host would see it fail.
  board_.on_restart = [this] { restart_due_ = true; };
}

UhidBridge::~UhidBridge() {
  board_.on_restart = nullptr;
  destroy();
}

bool UhidBridge::create() {
  if (present_)
    return true;
  uhid_event event{};
  event.type = UHID_CREATE2;
  uhid_create2_req& create = event.u.create2;
  CopyText(create.name, identity_.name);
  CopyText(create.phys, kPhys);
  CopyText(create.uniq, identity_.serial);
  create.rd_size = static_cast<std::uint16_t>(kBoardReportDescriptor.size());
  create.bus = BUS_USB;
  create.vendor = identity_.vendor_id;
  create.product = identity_.product_id;
  create.version = kDeviceVersion;
  std::ranges::copy(kBoardReportDescriptor, create.rd_data);
  present_ = write_event(event, sizeof event);
  return present_;
}

bool UhidBridge::destroy() {
  if (!present_)
    return true;
  present_ = false;
  uhid_event event{};
  event.type = UHID_DESTROY;
  return write_event(event, EventSize<std::uint32_t>());
}

bool UhidBridge::handle_event() {
  const ssize_t received = ::read(uhid_.get(), &request_, sizeof request_);
  if (received < 0)
    return errno == EINTR || errno == EAGAIN;
  if (received == 0)
    return false;
  const auto size = static_cast<std::size_t>(received);
  if (size < sizeof request_.type)
    return true;
  bool ok = true;
  switch (request_.type) {
    case UHID_GET_REPORT:
      ok = answer_get_report(size);
      break;
    case UHID_SET_REPORT:
      ok = answer_set_report(size);
      break;
    default:
      // Start, stop, open, close and output reports need no answer.
      break;
  }
  return carry_out_restart(restart_delay_) && ok;
}

bool UhidBridge::restart(FirmwareKind kind) {
  board_.restart(kind);
  return carry_out_restart(std::chrono::milliseconds{0});
}

bool UhidBridge::answer_get_report(std::size_t received) {
  if (received < EventSize<uhid_get_report_req>())
    return true;
  const uhid_get_report_req& request = request_.u.get_report;
  answer_.type = UHID_GET_REPORT_REPLY;
  uhid_get_report_reply_req& answer = answer_.u.get_report_reply;
  answer.id = request.id;
  answer.err = kTransferFailed;
  answer.size = 0;
  pause();
  if (request.rtype == UHID_FEATURE_REPORT && request.rnum == kReportId) {
    // The answer starts with the report id, as a numbered report would: the kernel hands the
    // caller these bytes from its byte 0 on.
    const std::span<std::uint8_t, kFeatureReportSize> report(answer.data, kFeatureReportSize);
    report[kReportIdOffset] = kReportId;
    if (board_.get_feature(report) == static_cast<int>(kFeatureReportSize)) {
      answer.err = 0;
      answer.size = static_cast<std::uint16_t>(kFeatureReportSize);
    }
  }
  return write_event(answer_, EventSize<uhid_get_report_reply_req>() - UHID_DATA_MAX + answer.size);
}

bool UhidBridge::answer_set_report(std::size_t received) {
  constexpr std::size_t kHeader = EventSize<uhid_set_report_req>() - UHID_DATA_MAX;
  if (received < kHeader)
    return true;
  const uhid_set_report_req& request = request_.u.set_report;
  answer_.type = UHID_SET_REPORT_REPLY;
  uhid_set_report_reply_req& answer = answer_.u.set_report_reply;
  answer.id = request.id;
  answer.err = kTransferFailed;
  pause();
  // The kernel passes the whole buffer of the caller: byte 0 is the report id.
  if (request.rtype == UHID_FEATURE_REPORT && request.rnum == kReportId &&
      request.size == kFeatureReportSize && received >= kHeader + kFeatureReportSize &&
      request.data[kReportIdOffset] == kReportId) {
    const std::span<const std::uint8_t, kFeatureReportSize> report(request.data,
                                                                   kFeatureReportSize);
    if (board_.set_feature(report))
      answer.err = 0;
  }
  return write_event(answer_, EventSize<uhid_set_report_reply_req>());
}

bool UhidBridge::write_event(const uhid_event& event, std::size_t size) {
  return ::write(uhid_.get(), &event, size) == static_cast<ssize_t>(size);
}

bool UhidBridge::carry_out_restart(std::chrono::milliseconds delay) {
  if (!restart_due_)
    return true;
  restart_due_ = false;
  // Requests that come in meanwhile fail with the removal, as they would on a restarting board.
  if (delay.count() > 0)
    std::this_thread::sleep_for(delay);
  return destroy() && create();
}

void UhidBridge::pause() const {
  if (transfer_delay_.count() > 0)
    std::this_thread::sleep_for(transfer_delay_);
}
