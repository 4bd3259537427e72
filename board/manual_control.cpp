/*
 * Turns a request for one output or for the board's mode into port and mode commands, whose
 * results are not looked at.
 */
#include "board/manual_control.h"

#include "data/define.h"

namespace {

constexpr TDevCommand kAllOutputsOff{CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS};
// The board gives arg1 no meaning here; it goes out as 0.
constexpr TDevCommand kToTestMode{CMD_SET_MODE, 0, MODE_TEST};
constexpr TDevCommand kToWorkingMode{CMD_SET_MODE, kWorkingModeArg1, MODE_WORKING};

}  // namespace

void SwitchOutput(THandle handle, int number, bool on) {
  // The command carries only this output's mask from OUTPUT_BITS, which is indexed from 1.
  SendCommand(handle, {on ? CMD_PORT_SET : CMD_PORT_CLEAR, PORT_OUTPUTS,
                       OUTPUT_BITS[static_cast<std::size_t>(number)]});
}

void SwitchBoardMode(THandle handle, bool to_test_mode) {
  // In both directions the outputs are cleared on the test mode side of the change.
  if (to_test_mode) {
    SendCommand(handle, kToTestMode);
    SendCommand(handle, kAllOutputsOff);
  } else {
    SendCommand(handle, kAllOutputsOff);
    SendCommand(handle, kToWorkingMode);
  }
}
