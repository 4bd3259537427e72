// Flashing for the command line: the window's upload, then the proof that it worked — the board
// restarts and comes back running the expected version.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board_access.h"
#include "cli_result.h"
#include "console.h"
#include "device_events.h"

// Reads an image file whole; a usage failure when it is missing, unreadable, a directory, empty,
// or too large for the 32-bit size that the upload announces.
CliResult<std::vector<std::uint8_t>> LoadImageFile(const std::string& path);

struct FlashSettings {
  std::string device;  // empty: the only board present
  std::span<const std::uint8_t> image;
  std::uint32_t expected_version = 0;
  std::optional<std::chrono::seconds> wait;  // for a board to enter its bootloader
  std::chrono::seconds timeout{20};          // for the board to come back
};

struct FlashReport {
  std::string path;
  std::string serial;
  std::optional<std::uint32_t> found_version;
  std::chrono::steady_clock::duration duration{};
  std::optional<Failure> failure;  // none: verified
};

FlashReport RunFlash(const FlashSettings& settings, DeviceEventSource& events, Console& console);
