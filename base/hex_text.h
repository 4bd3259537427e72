// A 32-bit word as hexadecimal text: every port image the programs show or write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// "0x0C1FFFFF": all eight digits, upper case.
inline std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}
