#include "sim/board_emulator.h"

#include <algorithm>

#include "data/define.h"

namespace {

// The 26 output lines; mask bits beyond them have no output to switch.
constexpr std::uint32_t kOutputLines = OUTPUT_BITS.all();
static_assert(kOutputLines == 0x03FFFFFF);

// An upload's announced length is not trusted for more than this up front; the image buffer
// still grows past it, only not in one step.
constexpr std::size_t kImageReserveLimit = std::size_t{1} << 20;

}  // namespace

bool BoardEmulator::set_feature(std::span<const std::uint8_t, kFeatureReportSize> report) {
  if (silent_ || report[kReportIdOffset] != kReportId)
    return false;
  if (upload_in_progress()) {
    // The bootloader takes every report of an upload as data, whatever its bytes look like.
    take_data(report);
  } else {
    if (report[kMarkerOffset] != kCommandMarker)
      return false;
    const std::uint8_t cmd = report[kCmdOffset];
    if (refused_commands_[cmd])
      return false;
    const std::uint32_t arg1 = GetLe32(&report[kArg1Offset]);
    const std::uint32_t arg2 = GetLe32(&report[kArg2Offset]);
    const bool accepted = kind_ == FirmwareKind::Bootloader ? bootloader_command(cmd, arg1)
                                                            : app_command(cmd, arg1, arg2);
    if (!accepted)
      return false;
  }
  if (restart_due_) {
    // The last data report has been taken: the board starts the new application.
    restart_due_ = false;
    app_version_ = update_version_;
    restart(FirmwareKind::MarkedApplication);
  }
  return true;
}

int BoardEmulator::get_feature(std::span<std::uint8_t, kFeatureReportSize> report) {
  if (silent_ || report[kReportIdOffset] != kReportId)
    return -1;
  // The feature report buffer keeps the latest reply: reading it does not consume it.
  std::ranges::fill(report, 0);
  std::size_t payload_offset = kDataOffset;
  if (kind_ == FirmwareKind::MarkedApplication) {
    payload_offset = kMarkedPayloadOffset;
    const bool drop_marker = drop_marker_reads_ > 0;
    if (reply_size_ > 0 && !drop_marker)
      report[kMarkerOffset] = kReplyMarker;
  }
  if (drop_marker_reads_ > 0)
    --drop_marker_reads_;
  std::copy_n(reply_.begin(), reply_size_, report.begin() + payload_offset);
  return static_cast<int>(kFeatureReportSize);
}

void BoardEmulator::restart(FirmwareKind kind) {
  kind_ = kind;
  reset_volatile_state();
  if (on_restart)
    on_restart();
}

void BoardEmulator::clear_faults() {
  refused_commands_.reset();
  drop_marker_reads_ = 0;
  silent_ = false;
  restart_after_upload_ = true;
  identify_override_.reset();
}

bool BoardEmulator::app_command(std::uint8_t cmd, std::uint32_t arg1, std::uint32_t arg2) {
  switch (cmd) {
    case CMD_IDENTIFY:
      set_reply(identify_code(), kIdentifyReplySize);
      return true;
    case CMD_GET_VERSION:
      set_reply(app_version_, kWordReplySize);
      return true;
    case CMD_PORT_SET:
    case CMD_PORT_CLEAR:
      if (arg1 != PORT_OUTPUTS)
        return false;
      // In working mode the board's own logic owns the outputs: the command is taken, not obeyed.
      if (in_test_mode()) {
        outputs_ = cmd == CMD_PORT_SET ? outputs_ | (arg2 & kOutputLines) : outputs_ & ~arg2;
      }
      clear_reply();
      return true;
    case CMD_PORT_READ:
      switch (arg1) {
        case PORT_OUTPUTS:
          set_reply(outputs_, kWordReplySize);
          return true;
        case PORT_INPUTS1:
          set_reply(inputs1(), kWordReplySize);
          return true;
        case PORT_INPUTS2:
          set_reply(inputs2(), kWordReplySize);
          return true;
        default:
          return false;
      }
    case CMD_SET_MODE:
      if (arg2 == MODE_TEST) {
        state_ |= kTestModeStateBits;
      } else if (arg2 == MODE_WORKING) {
        state_ &= ~std::uint32_t{kTestModeStateBits};
      } else {
        return false;
      }
      clear_reply();
      return true;
    case CMD_GET_STATE:
      set_reply(state_, kWordReplySize);
      return true;
    default:
      return false;
  }
}

bool BoardEmulator::bootloader_command(std::uint8_t cmd, std::uint32_t arg1) {
  switch (cmd) {
    case CMD_IDENTIFY:
      set_reply(identify_code(), kIdentifyReplySize);
      return true;
    case CMD_GET_VERSION:
      set_reply(bootloader_version_, kWordReplySize);
      return true;
    case CMD_GET_APP_VERSION:
      set_reply(app_version_, kWordReplySize);
      return true;
    case CMD_BEGIN_UPDATE:
      // arg1 holds the whole length; arg2 (the length in 64 KiB units) adds nothing.
      clear_reply();
      if (arg1 == 0)
        return true;
      received_image_.clear();
      received_image_.reserve(std::min<std::size_t>(arg1, kImageReserveLimit));
      upload_remaining_ = arg1;
      return true;
    default:
      return false;
  }
}

void BoardEmulator::take_data(std::span<const std::uint8_t, kFeatureReportSize> report) {
  const std::size_t n = std::min<std::size_t>(upload_remaining_, kReportDataSize);
  const auto data = report.subspan(kDataOffset, n);
  received_image_.insert(received_image_.end(), data.begin(), data.end());
  upload_remaining_ -= static_cast<std::uint32_t>(n);
  bootloader_bytes_received_ += n;
  if (upload_remaining_ == 0)
    restart_due_ = restart_after_upload_;
}

void BoardEmulator::reset_volatile_state() {
  outputs_ = 0;
  state_ = 0;
  clear_reply();
  upload_remaining_ = 0;
  restart_due_ = false;
}

void BoardEmulator::set_reply(std::uint32_t value, std::size_t size) {
  // Little-endian: a 2-byte reply is the low half of the word.
  PutLe32(reply_.data(), value);
  reply_size_ = size;
}

std::uint16_t BoardEmulator::identify_code() const {
  return identify_override_.value_or(DeviceCodeOf(kind_));
}
