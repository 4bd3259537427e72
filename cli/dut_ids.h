// Which unit each board under test is: the ids the operator gives with --dut-id (one for a
// single board, or PATH=ID for each board) or takes from the boards' USB serial numbers. Every
// board keeps its own id, so that two units never become one in the history.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_access.h"
#include "cli/cli_result.h"

// Why text cannot be a unit's id (empty, blanks at either end, not UTF-8, a control character, a
// character that reorders the text shown around it, longer than kDutIdMaxBytes), naming the
// offending byte; nullopt when it can.
std::optional<std::string> DutIdProblem(std::string_view id);

// One --dut-id value: a plain id, or PATH=ID (split at the first '=': an id may hold one, a
// path does not).
struct DutIdArgument {
  std::string path;  // empty: a plain id
  std::string id;

  bool operator==(const DutIdArgument&) const = default;
};
// Reads one --dut-id value; a usage failure when it is no text (naming the offending byte and its
// place in the value) or its id is no id.
CliResult<DutIdArgument> ReadDutIdArgument(std::string_view text);

// What the command line says of the units' ids.
struct DutIdChoice {
  std::vector<DutIdArgument> given;  // --dut-id, in order
  bool from_serial = false;          // --dut-id-from serial
};

// The id of each board, in the boards' order (empty where none was asked for), or a usage failure
// that names the boards: one plain id for several boards, PATH=ID naming no board among them or
// a board twice, a board left without an id while others have one, a board without a usable
// serial number, or one id for two boards.
CliResult<std::vector<std::string>> AssignDutIds(const DutIdChoice& choice,
                                                 std::span<const PresentBoard> boards);
