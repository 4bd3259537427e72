// The emulated boards of --simulate, with the faults that --simulate-fault asks for, so that
// every path of the command line can be tried without hardware.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "emulated_hid_platform.h"

struct Simulation {
  std::unique_ptr<EmulatedHidPlatform> platform;
  std::vector<EmulatedHidPlatform::DeviceId> boards;  // in the order of --simulate
};

// Builds the boards (and a foreign HID device beside them, which the program must pass over)
// and applies the faults; an error message for a fault it does not understand.
std::optional<std::string> BuildSimulation(const CliOptions& options, Simulation& simulation);
