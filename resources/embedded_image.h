// The firmware image that the program carries, as plain bytes compiled into it (for programs
// without Qt's resource system: the command line, and its Windows build).
#pragma once

#include <cstdint>
#include <span>

#include "resources/firmware.h"

// The image, unchanged, as the build was given it.
std::span<const std::uint8_t> EmbeddedImageBytes();
