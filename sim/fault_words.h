// The faults of the emulated boards as the command line names them (--simulate-fault FAULT): one
// table for the harness's faults and one for the board's own, which the parsers and the help
// texts both read.
#pragma once

#include <array>
#include <string_view>

#include "sim/harness_fault.h"

struct HarnessFaultWord {
  HarnessFaultKind kind;
  std::string_view name;  // the word before the first ':'
  std::string_view form;  // the whole FAULT, for help and messages
};

inline constexpr std::array kHarnessFaultWords{
    HarnessFaultWord{HarnessFaultKind::Break, "break", "break:STEP:G.B"},
    HarnessFaultWord{HarnessFaultKind::Short, "short", "short:G.B"},
    HarnessFaultWord{HarnessFaultKind::Dead, "dead", "dead:N"},
    HarnessFaultWord{HarnessFaultKind::Stuck, "stuck", "stuck:N"},
    HarnessFaultWord{HarnessFaultKind::Cross, "cross", "cross:STEP:G.B"},
};

// What the emulated board itself can be made to do wrong.
enum class BoardFaultKind { Refuse, Silent, Unplug, NoRestart, UpdateVersion, Held, Denied };

struct BoardFaultWord {
  BoardFaultKind kind;
  std::string_view name;  // the word before the first ':'
  std::string_view form;  // the whole FAULT: a form without ':' takes no argument
};

inline constexpr std::array kBoardFaultWords{
    BoardFaultWord{BoardFaultKind::Refuse, "refuse", "refuse:CMD"},
    BoardFaultWord{BoardFaultKind::Silent, "silent", "silent"},
    BoardFaultWord{BoardFaultKind::Unplug, "unplug", "unplug:TRANSFERS"},
    BoardFaultWord{BoardFaultKind::NoRestart, "no-restart", "no-restart"},
    BoardFaultWord{BoardFaultKind::UpdateVersion, "update-version", "update-version:A.B.C"},
    BoardFaultWord{BoardFaultKind::Held, "held", "held"},
    BoardFaultWord{BoardFaultKind::Denied, "denied", "denied"},
};

// The row of a name; nothing for a word that names no fault of that table.
template <typename Row, std::size_t N>
constexpr const Row* FaultWordNamed(const std::array<Row, N>& table, std::string_view name) {
  for (const Row& row : table) {
    if (row.name == name)
      return &row;
  }
  return nullptr;
}

constexpr bool TakesArgument(const BoardFaultWord& word) {
  return word.form.find(':') != std::string_view::npos;
}
