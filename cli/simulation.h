// The emulated boards of --simulate, with the faults that --simulate-fault asks for, so that
// every path of the command line can be tried without hardware.
#pragma once

#include <memory>
#include <vector>

#include "cli_options.h"
#include "cli_result.h"
#include "emulated_hid_platform.h"

struct Simulation {
  std::unique_ptr<EmulatedHidPlatform> platform;
  std::vector<EmulatedHidPlatform::DeviceId> boards;  // in the order of --simulate
};

// Builds the boards (and a foreign HID device beside them, which the program must pass over)
// and applies the faults; a usage failure for a fault it does not understand.
CliResult<Simulation> BuildSimulation(const CliOptions& options);
