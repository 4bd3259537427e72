// One poll tick's exchanges, and how the window reads the state byte and version words.
#include "board/poll.h"

#include "board/identification.h"
#include "tests/support/board_fixture.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

// Fixture for a poll tick against an emulated board. connect() must run first in a test: it plugs
// the board in, lets IdentifyBoard do its exchange and empties the transfer log, so every transfer
// a test then counts belongs to the tick it calls.
class PollTest : public EmulatedBoardTest {
 protected:
  void connect(FirmwareKind kind) {
    board = &hid.board(hid.add_board(kind));
    IdentifyBoard(handle, doInsert);
    // Identification sends commands of its own; left in the log, they would shift each expected
    // list and count below.
    hid.clear_transfers();
  }
  std::vector<std::string> command_reports() const {
    std::vector<std::string> out;
    for (const auto& t : hid.transfers()) {
      if (t.kind == EmulatedHidPlatform::Transfer::Kind::Set) {
        // The cut ends with the four bytes of arg2, giving 11 bytes: report id, marker, command,
        // then arg1 and arg2 in little-endian order. The padding behind them is not compared.
        out.push_back(Hex(std::span(t.report).first(kArg2Offset + 4)));
      }
    }
    return out;
  }
  // Points at a board that hid owns; null until connect() has run.
  BoardEmulator* board = nullptr;
};

TEST_F(PollTest, ApplicationTick_SendsFiveCommandsOnOneRecordAndShowsWhatItRead) {
  connect(FirmwareKind::MarkedApplication);
  board->set_app_version(0x00020304);
  board->set_state_byte(0x0E);
  std::vector<std::string> shown;
  const PollReceivers receivers{
      [&](std::uint32_t v) { shown.push_back("out " + std::to_string(v)); },
      [&](std::uint32_t v) { shown.push_back("in1 " + std::to_string(v)); },
      [&](std::uint32_t v) { shown.push_back("in2 " + std::to_string(v)); },
      [&](std::uint8_t s) { shown.push_back("state " + std::to_string(s)); }};

  ExchangeApplication(handle, app_dev, receivers);

  // The log fixes the order of the tick: version (02), ports 1, 2 and 3 (09), then the state (0C).
  // Reads of the replies are filtered out by command_reports().
  EXPECT_EQ(command_reports(),
            (std::vector<std::string>{
                "00 55 02 00 00 00 00 00 00 00 00", "00 55 09 01 00 00 00 00 00 00 00",
                "00 55 09 02 00 00 00 00 00 00 00", "00 55 09 03 00 00 00 00 00 00 00",
                "00 55 0C 03 00 00 00 00 00 00 00",  // arg1 left from A4
            }));
  // The version goes into the device record; the receivers get only the ports and the state byte,
  // where 0x0E shows as 14.
  EXPECT_EQ(app_dev.fw_version, 0x00020304u);
  EXPECT_EQ(shown, (std::vector<std::string>{"out 0", "in1 " + std::to_string(INPUT1_ALL),
                                             "in2 " + std::to_string(INPUT2_ALL), "state 14"}));
}

TEST_F(PollTest, OutputsShownBeforeTheNextReadIsSent) {
  connect(FirmwareKind::UnmarkedApplication);
  std::size_t transfers_when_outputs_shown = 0;
  const PollReceivers receivers{
      [&](std::uint32_t) { transfers_when_outputs_shown = hid.transfers().size(); },
      [](std::uint32_t) {}, [](std::uint32_t) {}, [](std::uint8_t) {}};
  ExchangeApplication(handle, app_dev, receivers);
  // Each read is a command and a reply request, so version and outputs make 2 + 2. A larger count
  // would mean the outputs were held back until later reads had gone out.
  EXPECT_EQ(transfers_when_outputs_shown, 4u) << "version and output read, two transfers each";
}

TEST_F(PollTest, RefusedPortRead_SkipsThatPortOnly) {
  connect(FirmwareKind::MarkedApplication);
  // The state read comes last in the tick, so a reply wrongly requested for it would be the last
  // transfer in the log.
  board->refuse_command(CMD_GET_STATE);
  int outputs = 0, state = 0;
  const PollReceivers receivers{[&](std::uint32_t) { ++outputs; }, [](std::uint32_t) {},
                                [](std::uint32_t) {}, [&](std::uint8_t) { ++state; }};
  ExchangeApplication(handle, app_dev, receivers);
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(hid.transfers().back().kind, EmulatedHidPlatform::Transfer::Kind::Set)
      << "no reply is requested after a refused command";
}

TEST_F(PollTest, BootloaderTick_ReadsBothVersions) {
  connect(FirmwareKind::Bootloader);
  board->set_bootloader_version(0x00010203);
  board->set_app_version(0x00040506);
  ExchangeBootloader(handle, boot_dev);
  EXPECT_EQ(boot_dev.boot_version, 0x00010203u);
  EXPECT_EQ(boot_dev.fw_version, 0x00040506u);
  // Command 02 asks for the bootloader's own version and 07 for that of the stored application, in
  // this order.
  EXPECT_EQ(command_reports(), (std::vector<std::string>{"00 55 02 00 00 00 00 00 00 00 00",
                                                         "00 55 07 00 00 00 00 00 00 00 00"}));
}

// The version is read whether or not its command was accepted; a failed read keeps the word.
TEST(PollScripted, VersionReadEvenWhenCommandRefused) {
  ScriptedHidPlatform hid;
  ScopedHidBinding binding{hid};
  const THandle handle = hid.open("board");
  // The last value, 0x11, is the version word already held; it has to survive the failed read
  // below.
  TDeviceInfo dev{true, kBoardVendorId, kBoardProductId, DEVCODE_APP_OLD, 0, 0x11};
  hid.expect_set("00 55 02", false);
  // The reply has no marker: after the report id come the bytes 03 02 01 00, lowest first, which
  // make 0x00010203.
  hid.expect_get("00 03 02 01 00");
  hid.expect_set("00 55 07", false);
  hid.expect_get_failure();
  TDeviceInfo boot = dev;
  ExchangeBootloader(handle, boot);
  EXPECT_EQ(boot.boot_version, 0x00010203u);
  EXPECT_EQ(boot.fw_version, 0x11u);
  // Unused script entries would mean that a refused command had stopped the reads, so this check
  // matters as much as the two values.
  hid.verify_all_used();
  hid.close(handle);
}

// 0x0E sets bits 1 to 3 and turns everything on, while 0x01 and 0xF0 set only bits outside that
// range and turn nothing on. 0x08 alone gives both logic_off and test mode.
TEST(BoardStateDisplay, BitsOneToThreeOnly) {
  struct Case {
    std::uint8_t byte;
    bool outputs, inputs, logic_off, test_mode;
  };
  for (const Case& c :
       {Case{0x00, false, false, false, false}, Case{0x0E, true, true, true, true},
        Case{0x08, false, false, true, true}, Case{0x01, false, false, false, false},
        Case{0xF0, false, false, false, false}}) {
    const BoardState s = DecodeBoardState(c.byte);
    // The cast makes a failure print the byte as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(s.output_control, c.outputs) << int{c.byte};
    EXPECT_EQ(s.input_control, c.inputs) << int{c.byte};
    EXPECT_EQ(s.logic_off, c.logic_off) << int{c.byte};
    EXPECT_EQ(s.test_mode(), c.test_mode) << int{c.byte};
  }
}

}  // namespace
