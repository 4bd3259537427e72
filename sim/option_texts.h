// The texts of the emulation's options, built from the tables they name (the firmware kinds, the
// harness's and the board's faults), so that a row added to a table shows in every help.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// "a, b or c" with separator ", " and last_separator " or ".
std::string JoinedWords(const std::vector<std::string>& words, std::string_view separator,
                        std::string_view last_separator);

// The harness faults' forms as a choice: "break:STEP:G.B, short:G.B, ... or cross:STEP:G.B".
std::string HarnessFaultChoice();

// The window's --simulate: one board, in one of the firmware kinds.
std::string WindowSimulateHelp();

// tv7r45-cli's --simulate: several boards, each in a firmware kind.
std::string CliSimulateHelp();

// tv7r45-cli's --simulate-fault: every board and harness fault.
std::string SimulateFaultHelp();
