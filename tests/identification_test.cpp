// Which firmware answers, and the records and handle that the identification leaves.
#include "board/identification.h"

#include <functional>

#include "tests/support/board_fixture.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

// Sentinel put into app_dev.dev_code before each identification, so an unchanged value proves the
// record was not written. It has to differ from the real device codes, or a stray write would go
// unnoticed.
constexpr std::uint16_t kUntouchedCode = 0xBEEF;

enum class Expect { NotConnected, Application, Bootloader };

struct IdentifyCase {
  const char* name;
  std::function<void(EmulatedHidPlatform&)> setup;
  Expect state;
  // Expected app_dev.dev_code after the call. The code read is stored there for the bootloader
  // too: that case expects DEVCODE_BOOT here while app_dev.connected stays false.
  std::uint16_t dev_code;  // kUntouchedCode: left as it was
  // 0 when no matching device is present, 1 when the first attempt already decides, 2 when an
  // unmarked reply leads to a second identify.
  int identify_commands;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from EmulatedBoardTest.
class IdentifyTest : public EmulatedBoardTest,
                     public ::testing::WithParamInterface<IdentifyCase> {};

// Each case plugs its devices in first, then reports one arrival and compares both records, the
// handle and the command counts with the table row.
TEST_P(IdentifyTest, ArrivalLeavesTheRecordsInTheirState) {
  const IdentifyCase& c = GetParam();
  app_dev.dev_code = kUntouchedCode;
  c.setup(hid);

  IdentifyBoard(handle, doInsert);

  // Comparing for equality checks both directions, so a NotConnected case requires both flags to
  // be false and no case can leave both records connected.
  EXPECT_EQ(app_dev.connected, c.state == Expect::Application);
  EXPECT_EQ(boot_dev.connected, c.state == Expect::Bootloader);
  EXPECT_EQ(app_dev.dev_code, c.dev_code);
  EXPECT_EQ(handle == INVALID_HANDLE_VALUE, c.state == Expect::NotConnected);
  // Catches a leaked handle: a board that was opened but not recognised must be closed again, not
  // just dropped from the caller's handle.
  EXPECT_EQ(hid.open_handle_count(), c.state == Expect::NotConnected ? 0 : 1);
  EXPECT_EQ(commands_sent(CMD_IDENTIFY), c.identify_commands);
  // The total over all commands must equal the identify count, so one extra command of another
  // kind fails the case.
  EXPECT_EQ(commands_sent(), c.identify_commands) << "identification sends nothing else";
  EXPECT_EQ(boot_dev.dev_code, DEVCODE_BOOT);
}

// Without a code the override is an empty optional; with one, the board reports that code whatever
// its firmware kind, which is how the mismatching replies are staged.
void Board(EmulatedHidPlatform& hid, FirmwareKind kind, std::optional<std::uint16_t> code = {}) {
  hid.board(hid.add_board(kind)).set_identify_override(code);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, IdentifyTest,
    ::testing::Values(
        IdentifyCase{"NoDevice", [](auto&) {}, Expect::NotConnected, kUntouchedCode, 0},
        IdentifyCase{"OnlyDecoys",
                     [](auto& hid) {
                       hid.add_decoy(0x046D, 0xC31C);
                       // Shares the board's vendor id, so a search that matched on the vendor
                       // alone would send it an identify and break the expected count of 0.
                       hid.add_decoy(kBoardVendorId, 0x2FF4);
                     },
                     Expect::NotConnected, kUntouchedCode, 0},
        IdentifyCase{"MarkedApplication",
                     [](auto& hid) { Board(hid, FirmwareKind::MarkedApplication); },
                     Expect::Application, DEVCODE_APP, 1},
        IdentifyCase{"DecoysAheadOfBoard",
                     [](auto& hid) {
                       hid.add_decoy(0x046D, 0xC31C);
                       Board(hid, FirmwareKind::MarkedApplication);
                     },
                     Expect::Application, DEVCODE_APP, 1},
        IdentifyCase{"UnmarkedApplication_IdentifiesTwice",
                     [](auto& hid) { Board(hid, FirmwareKind::UnmarkedApplication); },
                     Expect::Application, DEVCODE_APP_OLD, 2},
        IdentifyCase{"Bootloader", [](auto& hid) { Board(hid, FirmwareKind::Bootloader); },
                     Expect::Bootloader, DEVCODE_BOOT, 2},
        IdentifyCase{
            "MarkedReplyWithOldCode_NoSecondTry",
            [](auto& hid) { Board(hid, FirmwareKind::MarkedApplication, DEVCODE_APP_OLD); },
            Expect::NotConnected, kUntouchedCode, 1},
        IdentifyCase{"MarkedReplyWithBootCode_NoSecondTry",
                     [](auto& hid) { Board(hid, FirmwareKind::MarkedApplication, DEVCODE_BOOT); },
                     Expect::NotConnected, kUntouchedCode, 1},
        IdentifyCase{"MarkedReplyByteSwapped",
                     [](auto& hid) { Board(hid, FirmwareKind::MarkedApplication, 0x0E5A); },
                     Expect::NotConnected, kUntouchedCode, 1},
        IdentifyCase{"UnmarkedUnknownCode",
                     [](auto& hid) { Board(hid, FirmwareKind::UnmarkedApplication, 0x1234); },
                     Expect::NotConnected, kUntouchedCode, 2},
        IdentifyCase{"FirstIdentifyRefused",
                     [](auto& hid) { hid.board(hid.add_board()).refuse_command(CMD_IDENTIFY); },
                     Expect::NotConnected, kUntouchedCode, 1},
        IdentifyCase{"BoardSilent", [](auto& hid) { hid.board(hid.add_board()).set_silent(true); },
                     Expect::NotConnected, kUntouchedCode, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Cases the emulator cannot stage (a board that takes the first identify but not the second,
// or whose plain read fails), played byte for byte.
struct ScriptedCase {
  const char* name;
  // False: the second identify itself is refused. True: it is accepted and the read after it
  // fails.
  bool second_accepted;
};

class IdentifyScriptedTest : public ::testing::TestWithParam<ScriptedCase> {};

// Both ways of failing must end alike: no record connected, the code untouched and the handle
// closed.
TEST_P(IdentifyScriptedTest, SecondAttemptFailing_NotConnectedAfterTwoCommands) {
  ScriptedHidPlatform hid;
  hid.interfaces = {{"board", kBoardVendorId, kBoardProductId, ""}};
  ScopedHidBinding binding{hid};
  // The records are shared globals and no fixture resets them here, so they are filled by hand.
  // Both hold the same vendor and product id, so the ids alone cannot tell the two firmwares
  // apart.
  app_dev = {false, kBoardVendorId, kBoardProductId, kUntouchedCode, 0, 0};
  boot_dev = {false, kBoardVendorId, kBoardProductId, DEVCODE_BOOT, 0, 0};

  hid.expect_set("00 55 01");
  // The second identify is expected only after 22 unmarked reads, so this number has to follow any
  // change in how many reads the first attempt makes.
  hid.expect_unmarked_gets(22);
  hid.expect_set("00 55 01", GetParam().second_accepted);
  // A refused command is not followed by a read; scripting one anyway would leave it unused and
  // fail verify_all_used.
  if (GetParam().second_accepted)
    hid.expect_get_failure();

  THandle handle = INVALID_HANDLE_VALUE;
  IdentifyBoard(handle, doInsert);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(app_dev.connected);
  EXPECT_FALSE(boot_dev.connected);
  EXPECT_EQ(app_dev.dev_code, kUntouchedCode);
  EXPECT_EQ(hid.open_handles(), 0);
  hid.verify_all_used();
}

INSTANTIATE_TEST_SUITE_P(Attempts, IdentifyScriptedTest,
                         ::testing::Values(ScriptedCase{"SecondIdentifyRefused", false},
                                           ScriptedCase{"PlainReadFails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

class IdentifySequenceTest : public EmulatedBoardTest {
 protected:
  // A fatal assertion in SetUp makes GoogleTest skip the test body, so the sequences below run
  // only from a connected application.
  void SetUp() override {
    board_id = hid.add_board();
    IdentifyBoard(handle, doInsert);
    ASSERT_TRUE(app_dev.connected);
  }
  EmulatedHidPlatform::DeviceId board_id = 0;
};

TEST_F(IdentifySequenceTest, UnrelatedArrival_ReopensTheBoardInTheSameState) {
  const THandle before = handle;
  hid.add_decoy(0x046D, 0xC31C);
  IdentifyBoard(handle, doInsert);
  EXPECT_TRUE(app_dev.connected);
  // The count of 1 below completes this check: a new handle value alone would not show that the
  // old one was closed.
  EXPECT_NE(handle, before) << "the old handle is closed before the new search";
  EXPECT_EQ(hid.open_handle_count(), 1);
}

TEST_F(IdentifySequenceTest, UnrelatedRemoval_NotConnectedUntilNextArrival) {
  const auto decoy = hid.add_decoy(0x046D, 0xC31C);
  hid.unplug(decoy);
  // The call carries no hint of which device left, so the connection is dropped although the board
  // is still plugged in.
  IdentifyBoard(handle, doRemove);
  EXPECT_FALSE(app_dev.connected);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(hid.open_handle_count(), 0);

  // The board was never unplugged, so the next arrival of anything finds it again.
  IdentifyBoard(handle, doInsert);
  EXPECT_TRUE(app_dev.connected);
}

TEST_F(IdentifySequenceTest, BoardReplugged_InAnotherFirmware) {
  hid.unplug(board_id);
  IdentifyBoard(handle, doRemove);
  // Restarted while unplugged, so the next arrival meets the bootloader and the connected flag has
  // to move from app_dev to boot_dev.
  hid.board(board_id).restart(FirmwareKind::Bootloader);
  hid.plug(board_id);
  IdentifyBoard(handle, doInsert);
  EXPECT_FALSE(app_dev.connected);
  EXPECT_TRUE(boot_dev.connected);
  EXPECT_EQ(hid.open_handle_count(), 1);
}

TEST_F(EmulatedBoardTest, RemovalWhileNotConnected_ChangesNothing) {
  IdentifyBoard(handle, doRemove);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(app_dev.connected);
  // With nothing connected, a removal must not even start a search that talks to a device.
  EXPECT_EQ(hid.transfer_count(), 0u);
}

}  // namespace
