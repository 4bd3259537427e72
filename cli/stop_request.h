// Ctrl-C and SIGTERM as a request that every loop of the command line looks at between
// exchanges, so that it can leave the board in a safe state before it ends.
#pragma once

// Installs the handlers (once).
void InstallStopHandlers();
// Whether a stop was requested.
bool StopRequested();
// For tests: request or clear a stop as a signal would.
void RequestStop(bool requested = true);
