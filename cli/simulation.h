// The emulated boards of --simulate, with the faults that --simulate-fault asks for, so that
// every path of the command line can be tried without hardware.
#pragma once

#include <memory>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_result.h"
#include "sim/emulated_hid_platform.h"
#include "sim/scenario_player.h"

struct Simulation {
  std::unique_ptr<EmulatedHidPlatform> platform;
  std::vector<EmulatedHidPlatform::DeviceId> boards;  // in the order of --simulate
  // The shift of --simulate-scenario, on the same platform; null without one. Declared after the
  // platform, so that it ends first.
  std::unique_ptr<ScenarioPlayer> player;
};

// Whether the boards are emulated (--simulate or --simulate-scenario).
bool Simulated(const CliOptions& options);

// Builds the boards (and a foreign HID device beside them, which the program must pass over)
// and applies the faults, and readies the shift of --simulate-scenario; a usage failure for a
// fault it does not understand or a scenario it cannot read.
CliResult<Simulation> BuildSimulation(const CliOptions& options);

// A test aid. The boards live inside the program, so a test that ends it from outside cannot look
// at them; when this environment variable names a file, the program writes there, as it ends and
// after its clean-up, a JSON array with each emulated board's "path", "firmware", "mode" ("test"
// or "work"), "outputs" ("0x00000000") and "upload_unfinished" (the bootloader waits for the rest
// of an image). A program killed outright writes nothing.
inline constexpr char kSimulateStateFileVariable[] = "TV7R45_SIMULATE_STATE_FILE";
// Writes that file when the variable names one (and the boards are emulated).
void WriteSimulationState(const Simulation& simulation);
