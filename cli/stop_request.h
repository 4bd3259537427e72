// A request to stop, which every loop of the command line looks at between exchanges, so that
// it can leave the board in a safe state and keep its records before it ends. What asks for it:
// Ctrl-C, SIGTERM, SIGHUP (Ctrl-Break and a closed console on Windows), and a standard output or
// error that no longer takes the program's lines.
#pragma once

// Installs the handlers (once).
void InstallStopHandlers();
// Whether a stop was requested.
bool StopRequested();
// Requests a stop as a signal would; false clears the request (for tests).
void RequestStop(bool requested = true);
