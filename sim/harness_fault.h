// Harness faults as the command line names them (--simulate-fault FAULT), and applying them to an
// emulated harness:
//   break:STEP:G.B  the wire of plan step STEP (1..23) to input bit B of group G is cut
//   short:G.B       input G.B is tied to its active level
//   dead:N          output N (numbered as OUTPUT_BITS, 1..26) never drives
//   stuck:N         output N drives all the time
//   cross:STEP:G.B  step STEP's outputs also drive input G.B, which is not one of its own
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "sim/harness.h"

enum class HarnessFaultKind { Break, Short, Dead, Stuck, Cross };

struct HarnessFault {
  HarnessFaultKind kind = HarnessFaultKind::Break;
  int step = 0;                            // break, cross
  InputGroup group = InputGroup::Inputs1;  // break, short, cross
  int bit = 0;                             // break, short, cross: bit of the group's image
  int output = 0;                          // dead, stuck

  friend bool operator==(const HarnessFault&, const HarnessFault&) = default;
};

// Why a FAULT was refused: a one-line English message that quotes the text and says what is
// wrong.
struct HarnessFaultError {
  std::string message;
};

// Parses one FAULT: the fault, or why it is not one.
Result<HarnessFault, HarnessFaultError> ParseHarnessFault(std::string_view fault_text);

// Switches the fault on (or off again) in the harness. A fault that ParseHarnessFault did not
// produce may name no wire; it then does nothing.
void ApplyHarnessFault(LoopbackHarness& harness, const HarnessFault& fault, bool on = true);
