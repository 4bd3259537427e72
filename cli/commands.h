// The subcommands of tv7r45-cli, on whatever HID platform is bound.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"
#include "device/device_events.h"
#include "sim/scenario_player.h"

// Runs the parsed command; returns the exit code. scenario: the emulated shift the station plays
// (--simulate-scenario), or null.
int RunCommand(const CliOptions& options, Console& console, DeviceEventSource& events,
               bool simulated, ScenarioPlayer* scenario = nullptr);
