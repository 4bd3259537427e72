// tv7r45-cli station: watches for boards until interrupted and runs every slot on its own.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/station_slot.h"
#include "cli/station_terminal.h"
#include "device/device_events.h"
#include "sim/scenario_player.h"

// Watches for boards and runs a thread a slot until a stop is requested; returns when every
// slot has ended (each left its board safe and kept its records).
void RunStation(StationShared& shared, DeviceEventSource& events);

// Takes a line the scanner typed: an id to wait for a board, or the clear word; a line refused
// (too long, no id, a slot not there, an id already waiting or on a board) is told as
// scan_refused, on the screen too.
void TakeScan(const TypedLine& line, StationShared& shared);

// Whether the slot of the board at this port shows its verdict for the board with this serial:
// an emulated shift takes the unit out then.
bool SlotShowsVerdict(const StationOutput& output, const std::vector<NamedSlot>& named,
                      const std::string& port, const std::string& serial);

// The station subcommand; its exit code. With a scenario the station plays that shift on the
// emulated boards and ends once its last unit has left.
int RunStationCommand(const CliOptions& options, Console& console, DeviceEventSource& events,
                      bool simulated, ScenarioPlayer* scenario = nullptr);
