// The commands of the output check boxes and of the mode button, byte for byte.
#include "board/manual_control.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_hid_platform.h"

namespace {

// Each test scripts the expected bytes before making the call; TearDown then fails if a scripted
// command was never sent.
class ManualControlTest : public ::testing::Test {
 protected:
  void TearDown() override {
    hid.verify_all_used();
    hid.close(handle);
  }
  // Members are built in this order, and handle needs hid to exist already.
  ScriptedHidPlatform hid;
  ScopedHidBinding binding{hid};
  THandle handle = hid.open("board");
};

TEST_F(ManualControlTest, OutputTwo_SetAndClearWithItsBit) {
  // Bit 24 is 0x01000000, sent low byte first as the last four bytes: 00 00 00 01.
  hid.expect_set("00 55 08 01 00 00 00 00 00 00 01");  // OUTPUT_BITS[2] = bit 24
  SwitchOutput(handle, 2, true);
  hid.expect_set("00 55 0A 01 00 00 00 00 00 00 01");
  SwitchOutput(handle, 2, false);
}

TEST_F(ManualControlTest, ToTestMode_ModeThenAllOff_SecondSentEvenIfFirstRefused) {
  hid.expect_set("00 55 0B 00 00 00 00 0A 00 00 00", false);
  hid.expect_set("00 55 0A 01 00 00 00 FF FF FF FF");
  SwitchBoardMode(handle, true);
}

TEST_F(ManualControlTest, ToWorkingMode_AllOffThenMode) {
  // Outputs go off before the mode changes, the reverse of the way into test mode.
  hid.expect_set("00 55 0A 01 00 00 00 FF FF FF FF", false);
  hid.expect_set("00 55 0B 01 00 00 00 00 00 00 00");
  SwitchBoardMode(handle, false);
}

}  // namespace
