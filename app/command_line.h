// The program's command line: no options runs the utility on real devices.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/board_traffic.h"
#include "device/firmware_kind.h"

// What the program ends with when its command line is wrong.
inline constexpr int kUsageExitCode = 2;

struct CommandLine {
  std::optional<FirmwareKind> simulate;  // run against the emulated board
  std::string screenshot;                // render the window to this PNG and exit
  std::string device;                    // identify only this interface
  std::string history;                   // the history store; empty: the default one
  bool no_history = false;               // keep no record of runs
  TraceOptions trace;                    // --trace FILE: record the board's traffic
  ReplayOptions replay;                  // --simulate-replay FILE: a board from a trace
  std::optional<int> exit_code;          // set when the program should end at once
};

// Parses argv. Help and version are printed to out (exit 0); an unknown or malformed option
// prints an error and the usage to err (exit 2).
CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);
