// How the emulator's window writes the board's numbers.
#pragma once

#include <QString>
#include <cstdint>

// A 32-bit word in hexadecimal, all eight digits: "0x0000FF00".
QString HexText(std::uint32_t value);
// A count with Russian digit grouping: "12 345".
QString CountText(std::uint64_t value);
