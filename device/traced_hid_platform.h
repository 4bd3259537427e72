// A HID platform that passes every call to another and writes the board's traffic to a trace:
// pcapng with link type 220 (Linux usbmon), each feature report as the USB control transfer that
// carries it (SET_REPORT or GET_REPORT, setup packet, submit and completion with their times and
// status, the data as the bus carries it), one interface per device, arrivals and removals as
// comments of the interface's statistics. Wireshark's USB HID dissector reads it; the replay
// platform answers from it. Each transfer reaches the file as it completes, and never past the
// size limit: there tracing stops (the program goes on) and the notice says so once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/hid_platform.h"
#include "device/pcapng_writer.h"
#include "device/trace_file.h"

// The comments that mark a device's presence in a trace.
inline constexpr char kTracePresentComment[] = "present";
inline constexpr char kTraceArrivalComment[] = "arrival";
inline constexpr char kTraceRemovalComment[] = "removal";
// The words of an interface's description that the replay reads back.
inline constexpr char kTraceDescriptionIds[] = "usb ";
inline constexpr char kTraceDescriptionPort[] = " port ";
inline constexpr char kTraceDescriptionSerial[] = " serial ";
// The comment on the descriptors each interface opens with.
inline constexpr char kTraceDescriptorComment[] =
    "descriptors as the program knows the board (not read from it)";

class TracedHidPlatform final : public HidPlatform {
 public:
  // Called once, from any thread, when tracing stops early: why, in a line.
  using Notice = std::function<void(const std::string&)>;

  // Traces the calls to inner into file, at most max_bytes of it; application names the program
  // in the trace's header.
  TracedHidPlatform(HidPlatform& inner, std::unique_ptr<TraceFile> file, std::uint64_t max_bytes,
                    const std::string& application, Notice notice);

  // Whether tracing stopped early (the limit, or a file that took no more).
  bool stopped() const;
  std::uint64_t bytes_written() const;

  std::vector<HidInterface> enumerate() override;
  THandle open(const std::string& path) override;
  OpenResult open_locked(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  struct Interface {
    std::uint32_t index = 0;
    std::uint8_t address = 0;  // the USB device address it shows with
  };

  // The interface of path, described (with its descriptors) on first use. Under mutex_.
  const Interface& interface_of(const std::string& path, std::uint16_t vid, std::uint16_t pid,
                                const std::string& port, const std::string& serial);
  void note_open(const std::string& path, THandle handle);
  // Writes buffer_ whole if it fits under the limit, and empties it. Under mutex_.
  void flush();
  void stop(const std::string& why);
  void trace_transfer(THandle handle, bool device_to_host, std::uint64_t submitted,
                      std::span<const std::uint8_t, kFeatureReportSize> report, int received);

  HidPlatform& inner_;
  std::unique_ptr<TraceFile> file_;
  const std::uint64_t max_bytes_;
  Notice notice_;

  mutable std::mutex mutex_;
  TraceBytes buffer_;
  std::uint64_t written_ = 0;
  bool stopped_ = false;
  std::uint64_t next_urb_ = 1;
  std::map<std::string, Interface, std::less<>> interfaces_;
  std::map<std::string, HidInterface, std::less<>> known_;  // the last enumeration's devices
  std::set<std::string> present_;                           // boards seen present
  bool looked_ = false;
  std::map<THandle, Interface> handles_;
};
