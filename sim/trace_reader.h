// Reads the board's transfers back from a trace: our own (pcapng, link type 220) and captures
// made with Wireshark on Linux (usbmon: pcapng or pcap, link types 220 and 189) and on Windows
// (USBPcap, link type 249). The board's device is the one whose device descriptor, read in the
// capture, carries the board's vendor and product id; a capture without descriptors (started
// after the board was plugged in) is read only when one device alone exchanges feature reports
// in it. Files from the field: every length is checked against what holds it, and the file and
// its counts are bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "device/protocol.h"

// The largest trace read, and the most transfers kept of it.
inline constexpr std::uintmax_t kMaxTraceFileBytes = 256u << 20;
inline constexpr std::size_t kMaxTraceTransfers = 4u << 20;

// One feature report transfer as the trace shows it.
struct TraceTransfer {
  enum class Kind { Set, Get };
  Kind kind = Kind::Set;
  // The report id at byte 0 and the data behind it as the bus carried it; the rest zero.
  FeatureReport report{};
  std::size_t length = 0;  // bytes of report moved, the report id included
  bool ok = true;          // false: the device stalled it, or it was not completed
};

// One board of the trace and its transfers in order.
struct TraceBoard {
  std::string path;  // the interface as the recording program named it, else "usb:BUS.ADDRESS"
  std::string port;
  std::string serial;
  std::vector<TraceTransfer> transfers;
};

struct TraceReadError {
  std::string message;
};

// The boards of a trace in the order they first show in it.
Result<std::vector<TraceBoard>, TraceReadError> ReadTrace(std::span<const std::uint8_t> bytes);
// The same from a file (at most kMaxTraceFileBytes).
Result<std::vector<TraceBoard>, TraceReadError> ReadTraceFile(const std::filesystem::path& path);
