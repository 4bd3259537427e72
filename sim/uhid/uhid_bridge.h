// The board emulator presented to the kernel as a USB HID device through uhid: every feature
// report that a host program sets or gets on the hidraw node becomes one emulator transfer.
#pragma once

#include <linux/uhid.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "device/protocol.h"
#include "sim/board_emulator.h"

// How the device introduces itself on the bus.
struct BoardIdentity {
  std::uint16_t vendor_id = kBoardVendorId;
  std::uint16_t product_id = kBoardProductId;
  std::string name = "TV7R45 emulated board";
  std::string serial;  // the USB serial number (HID_UNIQ); empty: none
};

namespace uhid_detail {

constexpr auto kReportBytes = static_cast<std::uint8_t>(kReportDataSize);

}  // namespace uhid_detail

// A vendor-defined collection with 64-byte input, output and feature reports and no report ids,
// as the board declares itself.
// clang-format off
inline constexpr auto kBoardReportDescriptor = std::to_array<std::uint8_t>({
    0x06, 0x00, 0xFF,                 // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,                       // Usage (1)
    0xA1, 0x01,                       // Collection (Application)
    0x15, 0x00,                       //   Logical Minimum (0)
    0x26, 0xFF, 0x00,                 //   Logical Maximum (255)
    0x75, 0x08,                       //   Report Size (8)
    0x95, uhid_detail::kReportBytes,  //   Report Count (64)
    0x09, 0x01,                       //   Usage (1)
    0x81, 0x02,                       //   Input (Data, Variable, Absolute)
    0x95, uhid_detail::kReportBytes,  //   Report Count (64)
    0x09, 0x01,                       //   Usage (1)
    0x91, 0x02,                       //   Output (Data, Variable, Absolute)
    0x95, uhid_detail::kReportBytes,  //   Report Count (64)
    0x09, 0x01,                       //   Usage (1)
    0xB1, 0x02,                       //   Feature (Data, Variable, Absolute)
    0xC0,                             // End Collection
});
// clang-format on

class UhidBridge {
 public:
  // Serves board through uhid, an open /dev/uhid (or a stand-in that keeps message boundaries,
  // such as a SOCK_SEQPACKET socket). Nothing is presented until create().
  UhidBridge(UniqueFd uhid, BoardEmulator& board, BoardIdentity identity = {});
  // Withdraws the device if it is presented.
  ~UhidBridge();
  UhidBridge(const UhidBridge&) = delete;
  UhidBridge& operator=(const UhidBridge&) = delete;

  // The descriptor to wait on for requests.
  int fd() const { return uhid_.get(); }
  bool present() const { return present_; }

  // Presents the board (UHID_CREATE2): the host sees an arrival. False when refused.
  bool create();
  // Withdraws the board (UHID_DESTROY): the host sees a removal. True when none was presented.
  bool destroy();

  // Reads one event and answers it when it is a request. A restart of the board that the
  // request caused (the last report of an upload) follows the answer, as a removal and an
  // arrival. False when the device can no longer be read or written.
  bool handle_event();

  // Restarts the board into kind at once: a removal and an arrival.
  bool restart(FirmwareKind kind);

  // Every answer waits this long first, as a full-speed control transfer would (0 by default).
  void set_transfer_delay(std::chrono::microseconds delay) { transfer_delay_ = delay; }

  // A restart caused by a request waits this long after the answer. The kernel fails a request
  // whose device goes away before the caller has woken up to take the answer, so the board must
  // not leave at once; a real board's restart takes longer than this anyway.
  static constexpr std::chrono::milliseconds kDefaultRestartDelay{100};
  void set_restart_delay(std::chrono::milliseconds delay) { restart_delay_ = delay; }

 private:
  bool answer_get_report(std::size_t received);
  bool answer_set_report(std::size_t received);
  bool write_event(const uhid_event& event, std::size_t size);
  bool carry_out_restart(std::chrono::milliseconds delay);
  void pause() const;

  UniqueFd uhid_;
  BoardEmulator& board_;
  BoardIdentity identity_;
  bool present_ = false;
  bool restart_due_ = false;
  std::chrono::microseconds transfer_delay_{0};
  std::chrono::milliseconds restart_delay_ = kDefaultRestartDelay;
  // One request and one answer at a time; kept here so that a transfer allocates nothing.
  uhid_event request_{};
  uhid_event answer_{};
};
