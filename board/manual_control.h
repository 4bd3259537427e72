// Manual control of the board: one output at a time, and its operating mode. Commands only:
// nothing is read back, the next poll shows what the board did.
#pragma once

#include "device/tv7r45_device.h"

// Switches output `number` (1..26) on or off.
void SwitchOutput(THandle handle, int number, bool on);

// From working mode to test mode: set the mode, then all outputs off. From test mode back:
// all outputs off, then the mode. The second command goes out even if the first was refused.
void SwitchBoardMode(THandle handle, bool to_test_mode);
