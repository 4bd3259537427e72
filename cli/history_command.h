// `tv7r45-cli history`: the recorded runs (or flashes) as a table, JSON, CSV, or one run as
// JUnit XML.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"

int RunHistoryCommand(const CliOptions& options, Console& console);

// `tv7r45-cli history sync`: forwards the records that wait in the local spool to the store and
// says how many went and how many wait; 0 when none wait, else the store's exit code (8).
int RunHistorySync(const CliOptions& options, Console& console);

// `tv7r45-cli history migrate`: creates the store or brings its schema up to this program's
// version, and says which; the step a line's store owner takes after an upgrade, since the
// stations' and the dashboard's roles may not change the tables.
int RunHistoryMigrate(const CliOptions& options, Console& console);

// `tv7r45-cli history summary`: the line's figures over a window of the history (yield,
// retests, run times, failing steps, pins and wires, worn fixtures) as tables, JSON or CSV.
int RunHistorySummary(const CliOptions& options, Console& console);
