// `tv7r45-cli dashboard`: the read-only page of the line's figures, served from the history
// store until the program is asked to stop.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"

// Serves until Ctrl-C, SIGTERM or SIGHUP, then ends with 0. A bad --listen, --token-file or
// --history is a usage error (2); an address and port that cannot be listened on is 10. A store
// that cannot be read does not stop it: the page says so and tries again at each refresh.
int RunDashboardCommand(const CliOptions& options, Console& console);
