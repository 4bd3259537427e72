// tv7r45-cli station: watches for boards until interrupted and runs every slot on its own.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/station_slot.h"
#include "cli/station_terminal.h"
#include "device/device_events.h"

// Watches for boards and runs a thread a slot until a stop is requested; returns when every
// slot has ended (each left its board safe and kept its records).
void RunStation(StationShared& shared, DeviceEventSource& events);

// Takes a line the scanner typed: an id to wait for a board, or the clear word; a line refused
// (too long, no id, a slot not there, an id already waiting or on a board) is told as
// scan_refused, on the screen too.
void TakeScan(const TypedLine& line, StationShared& shared);

// The station subcommand; its exit code.
int RunStationCommand(const CliOptions& options, Console& console, DeviceEventSource& events,
                      bool simulated);
