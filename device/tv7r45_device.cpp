/*
 * Finds the board among the system's HID interfaces and exchanges commands, data blocks and
 * replies with it as feature reports through the bound HidPlatform. The handle from
 * FindAndOpenDevice goes to the send and read functions and ends in CloseDevice. Nothing of an
 * exchange is kept between calls, so the caller must pair each command with its reply and pass the
 * code that picks the reply's framing.
 */
#include "device/tv7r45_device.h"

#include <algorithm>
#include <array>
#include <cstring>

TDeviceInfo app_dev;
TDeviceInfo boot_dev;

THandle FindAndOpenDevice(TDeviceInfo& dev, const DeviceSearch& search) {
  dev.connected = false;
  HidPlatform& hid = BoundHidPlatform();
  // The system lists each interface with its ids, so only matching interfaces are opened.
  for (const HidInterface& iface : hid.enumerate()) {
    if (iface.vendor_id != dev.vid || iface.product_id != dev.pid)
      continue;
    if (!search.only_path.empty() && iface.path != search.only_path)
      continue;
    OpenResult opened = hid.open_locked(iface.path);
    if (opened.handle != INVALID_HANDLE_VALUE) {
      // Written only on success, so a failed search leaves the caller's record as it was.
      if (search.opened != nullptr)
        *search.opened = iface;
      return opened.handle;
    }
    if (search.skipped != nullptr)
      search.skipped->push_back({iface.path, opened.error, std::move(opened.holder)});
  }
  return INVALID_HANDLE_VALUE;
}

std::vector<HidInterface> ListBoards(const TDeviceInfo& dev) {
  std::vector<HidInterface> boards = BoundHidPlatform().enumerate();
  std::erase_if(boards, [&dev](const HidInterface& iface) {
    return iface.vendor_id != dev.vid || iface.product_id != dev.pid;
  });
  return boards;
}

bool InterfacePresent(const std::string& path) {
  const std::vector<HidInterface> present = BoundHidPlatform().enumerate();
  return std::any_of(present.begin(), present.end(),
                     [&path](const HidInterface& iface) { return iface.path == path; });
}

bool SendCommand(THandle handle, TDevCommand command) {
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  FeatureReport report{};
  report[kReportIdOffset] = kReportId;
  report[kMarkerOffset] = kCommandMarker;
  report[kCmdOffset] = command.cmd;
  PutLe32(&report[kArg1Offset], command.arg1);
  PutLe32(&report[kArg2Offset], command.arg2);
  return BoundHidPlatform().set_feature(handle, report);
}

// 100 bytes take two reports, with 64 and then 36 new bytes. When a report is refused, the ones
// before it have already been accepted and are not taken back.
bool SendData(THandle handle, std::span<const std::uint8_t> data) {
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  HidPlatform& hid = BoundHidPlatform();
  FeatureReport report{};
  report[kReportIdOffset] = kReportId;
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), kReportDataSize);
    // A full report is a fixed-size copy the compiler inlines; it is the common case.
    if (n == kReportDataSize) {
      std::memcpy(&report[kDataOffset], data.data(), kReportDataSize);
    } else {
      std::memcpy(&report[kDataOffset], data.data(), n);
    }
    if (!hid.set_feature(handle, report))
      return false;
    data = data.subspan(n);
  }
  return true;
}

bool ReadReply(THandle handle, std::span<std::uint8_t> dest, std::uint16_t code) {
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  HidPlatform& hid = BoundHidPlatform();
  const bool marked = code == DEVCODE_APP;
  const std::size_t payload_offset = marked ? kMarkedPayloadOffset : kDataOffset;
  const std::size_t payload_size = marked ? kMarkedPayloadSize : kPlainPayloadSize;
  FeatureReport report;
  int misses = 0;  // per call, not per report: one budget for the whole reply
  for (;;) {
    // get_feature fills this same buffer, so the id is set again before each request.
    report[kReportIdOffset] = kReportId;
    const int received = hid.get_feature(handle, report);
    // Tested while still signed: cast to size_t below, a negative count would turn huge and pass
    // as a full report.
    if (received < 0)
      return false;
    // A short report must not leave bytes of an earlier one behind: they would be read as reply.
    std::fill(report.begin() + std::min<std::size_t>(received, report.size()), report.end(), 0);
    // Relies on the zero fill above: a report too short to reach the marker is judged by a zero
    // there, not by an earlier report's marker.
    if (marked && report[kMarkerOffset] != kReplyMarker) {
      if (misses == kMarkedMissBudget)
        return false;
      ++misses;
      continue;
    }
    const std::size_t n = std::min(dest.size(), payload_size);
    std::copy_n(report.begin() + payload_offset, n, dest.begin());
    // Compared before dest is cut, so a reply that exactly fills the payload ends without a
    // further request. An empty dest also ends here, after one report was read.
    if (dest.size() <= payload_size)
      return true;
    dest = dest.subspan(n);
  }
}

bool ReadReplyWord(THandle handle, std::uint32_t& value, std::uint16_t code) {
  // A local buffer takes the bytes, so a reply that breaks off midway does not touch value.
  std::array<std::uint8_t, kWordReplySize> reply{};
  if (!ReadReply(handle, reply, code))
    return false;
  value = GetLe32(reply.data());
  return true;
}

void CloseDevice(THandle& handle) {
  if (handle == INVALID_HANDLE_VALUE)
    return;
  BoundHidPlatform().close(handle);
  handle = INVALID_HANDLE_VALUE;
}
