// The options that the window (tv7r45) and tv7r45-cli both take, declared once: the emulated
// board and the history store. Each program gives its own help texts, as its help has them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/board_traffic.h"

// CLI11's help, but a flag's name shows without its default value ("--simulate", not
// "--simulate{app}"): both programs' help is made with it.
class FlagHelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool positional) const override;
};

// --simulate, a flag that may carry a value: without one it names the application in the
// marked firmware. The words given go to kinds, for the program to read; value_text is how the
// help shows the value.
CLI::Option* AddSimulateOption(CLI::App& app, std::string& kinds, const std::string& help,
                               const std::string& value_text);

// The help texts of --history and --no-history.
struct HistoryOptionTexts {
  std::string history;
  std::string no_history;
};

// --history URI (the store to record in; empty: the default one) and --no-history.
void AddHistoryOptions(CLI::App& app, std::string& location, bool& no_history,
                       const HistoryOptionTexts& help);

// --trace FILE and --trace-max-bytes N.
void AddTraceOptions(CLI::App& app, TraceOptions& trace);

// --simulate-replay FILE and --simulate-replay-mode strict|by-command; returns the first, which
// excludes the other ways of emulating boards.
CLI::Option* AddReplayOptions(CLI::App& app, ReplayOptions& replay);
