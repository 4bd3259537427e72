// Encodes pcapng blocks and usbmon packets into a caller's buffer, which is appended to (so one
// buffer, reused, serves every transfer without a new allocation once it has grown).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "device/usb_trace_format.h"

using TraceBytes = std::vector<std::uint8_t>;

// A Section Header Block naming the program that wrote the section.
void AppendSectionHeader(TraceBytes& out, std::string_view application);
// An Interface Description Block with microsecond timestamps.
void AppendInterfaceDescription(TraceBytes& out, std::uint16_t link_type, std::string_view name,
                                std::string_view description);
// An Enhanced Packet Block: the whole packet, captured whole; a comment when not empty.
void AppendPacket(TraceBytes& out, std::uint32_t interface, std::uint64_t micros,
                  std::span<const std::uint8_t> packet, std::string_view comment = {});
// An Interface Statistics Block carrying a comment (an arrival or a removal) at micros.
void AppendStatistics(TraceBytes& out, std::uint32_t interface, std::uint64_t micros,
                      std::string_view comment);

// One usbmon event of a control transfer.
struct UsbmonEvent {
  std::uint64_t urb = 0;
  std::uint8_t type = usb_trace::kSubmit;
  bool device_to_host = false;
  std::uint16_t bus = 0;
  std::uint8_t device = 0;
  std::uint64_t micros = 0;
  const std::array<std::uint8_t, usb_trace::kSetupSize>* setup = nullptr;  // submit only
  std::int32_t status = 0;
  std::uint32_t length = 0;                 // asked for (submit) or moved (completion)
  std::span<const std::uint8_t> data = {};  // as the bus carried it at this event
};

// The event as a link type 220 packet (64-byte header and its data) at the end of out.
void AppendUsbmonPacket(TraceBytes& out, const UsbmonEvent& event);
// The event as an Enhanced Packet Block of interface, at the event's time; a comment when not
// empty.
void AppendUsbmonBlock(TraceBytes& out, std::uint32_t interface, const UsbmonEvent& event,
                       std::string_view comment = {});
