// Faults of an emulated board, as --simulate-fault and the emulated shifts name them: the board's
// own (kBoardFaultWords) beside the harness's (harness_fault.h), read once and applied to a board
// of the emulated platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "sim/emulated_hid_platform.h"
#include "sim/fault_words.h"
#include "sim/harness_fault.h"

struct BoardFault {
  BoardFaultKind kind = BoardFaultKind::Silent;
  std::uint8_t command = 0;   // refuse
  int transfers = 0;          // unplug
  std::uint32_t version = 0;  // update-version

  friend bool operator==(const BoardFault&, const BoardFault&) = default;
};

// A fault of either kind.
using SimulatedFault = std::variant<HarnessFault, BoardFault>;

// Why a FAULT was refused: a one-line English message, for the caller to put after the text.
struct SimulatedFaultError {
  std::string message;
};

// Reads one FAULT of either table.
Result<SimulatedFault, SimulatedFaultError> ParseSimulatedFault(std::string_view text);

// Switches the fault on for the board `id`; a board held by "another program" names holder.
void ApplySimulatedFault(const SimulatedFault& fault, EmulatedHidPlatform& platform,
                         EmulatedHidPlatform::DeviceId id, const DeviceHolder& holder);
