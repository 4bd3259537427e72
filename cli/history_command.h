// `tv7r45-cli history`: the recorded runs (or flashes) as a table, JSON, CSV, or one run as
// JUnit XML.
#pragma once

#include "cli_options.h"
#include "console.h"

int RunHistoryCommand(const CliOptions& options, Console& console);
