// One tick of the status poll, as exchanges with the board. The window draws what they read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "device/tv7r45_device.h"

// Receivers of what the application exchange read, each called as soon as its read completed
// (so a redraw of the outputs, with the commands it may send, comes before the next read).
struct PollReceivers {
  std::function<void(std::uint32_t image)> outputs;
  std::function<void(std::uint32_t image)> inputs1;
  std::function<void(std::uint32_t image)> inputs2;
  std::function<void(std::uint8_t state)> state;
};

// What one exchange read, each value only when its read completed (the window looks at none of
// it; a program that reports on the board needs to tell a value from a stale one).
struct PollReadings {
  std::optional<std::uint32_t> version;
  std::optional<std::uint32_t> outputs;
  std::optional<std::uint32_t> inputs1;
  std::optional<std::uint32_t> inputs2;
  std::optional<std::uint32_t> state;        // the whole state word
  std::optional<std::uint32_t> app_version;  // bootloader exchange only
};

// The application exchange: version (stored in dev.fw_version whether or not the command was
// accepted), the three port images and the board state, on one command record that each
// command only partly rewrites. dev is app_dev; its dev_code selects the framing.
PollReadings ExchangeApplication(THandle handle, TDeviceInfo& dev, const PollReceivers& receivers);

// The bootloader exchange: its own version into dev.boot_version and the application's version
// as it reports it into dev.fw_version. dev is boot_dev.
PollReadings ExchangeBootloader(THandle handle, TDeviceInfo& dev);

// The board-state byte as the window shows it.
struct BoardState {
  bool output_control;
  bool input_control;
  bool logic_off;
  bool test_mode() const { return output_control || input_control || logic_off; }
};
BoardState DecodeBoardState(std::uint8_t state);
