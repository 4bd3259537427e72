// The board emulator answering the command table, driven through the device unit's channel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/tv7r45_device.h"
#include "sim/emulated_hid_platform.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

using DeviceId = EmulatedHidPlatform::DeviceId;

// Fixture that puts an emulated HID platform behind the device unit, so SendCommand and ReadReply
// work on a BoardEmulator. A test calls Connect() first; after a restart of the board it has to
// close and reopen the handle itself, and set framing again if the firmware kind has changed.
class SimBoardTest : public ::testing::Test {
 protected:
  // Adds a board of the given kind and opens it.
  void Connect(FirmwareKind kind) {
    // A further call adds another board and points id, handle and framing at the new one.
    id = hid.add_board(kind);
    handle = hid.open(hid.path(id));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // ReadReply takes the device code to choose the framing: with DEVCODE_APP it waits for a
    // marker byte before the data, with the other two codes it takes the data as it comes.
    framing = DeviceCodeOf(kind);
  }
  // Looks the emulator up by id, so it is usable only after Connect(). Tests use it to set faults
  // and to see state without going through a transfer.
  BoardEmulator& board() { return hid.board(id); }

  bool Send(std::uint8_t cmd, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0) {
    // False when the board refuses the command as well as when the transfer fails; callers cannot
    // tell the two apart.
    return SendCommand(handle, {cmd, arg1, arg2});
  }
  // A command and its reply of `size` bytes, as one exchange; nullopt when either fails.
  std::optional<std::uint32_t> Ask(std::uint8_t cmd, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0,
                                   std::size_t size = kWordReplySize) {
    // No read follows a refused command, because the board would still answer with the reply to an
    // earlier one.
    if (!Send(cmd, arg1, arg2))
      return std::nullopt;
    return Read(size, framing);
  }
  std::optional<std::uint32_t> Read(std::size_t size, std::uint16_t code) {
    // Zeroed so that a short reply widens cleanly: the two identify bytes 0E 5A leave the upper
    // half zero and come out as 0x00005A0E.
    std::array<std::uint8_t, kWordReplySize> reply{};
    if (!ReadReply(handle, std::span(reply).first(size), code))
      return std::nullopt;
    return GetLe32(reply.data());
  }

  EmulatedHidPlatform hid;
  // Declared after hid so that it is destroyed first; the binding must not outlive the platform it
  // refers to.
  ScopedHidBinding binding{hid};
  DeviceId id = -1;
  THandle handle = INVALID_HANDLE_VALUE;
  std::uint16_t framing = DEVCODE_APP;
};

// Refused means the send itself fails. Accepted means it succeeds and nothing more is checked,
// while Reply also compares the word read back.
enum class Outcome { Refused, Accepted, Reply };

// One row of the table: a command, the firmware it is sent to and what must come of it.
struct CommandCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  FirmwareKind kind;
  std::uint8_t cmd;
  std::uint32_t arg1;
  std::uint32_t arg2;
  Outcome outcome;
  // Read only when outcome is Reply; the other rows leave it and reply_size at their defaults.
  std::uint32_t reply = 0;
  std::size_t reply_size = kWordReplySize;
};

constexpr auto kMarked = FirmwareKind::MarkedApplication;
constexpr auto kUnmarked = FirmwareKind::UnmarkedApplication;
constexpr auto kBoot = FirmwareKind::Bootloader;

// What a fresh board (working mode, outputs off, intact harness) does with each command.
const CommandCase kCommandCases[] = {
    {"MarkedIdentify", kMarked, CMD_IDENTIFY, 0, 0, Outcome::Reply, DEVCODE_APP, 2},
    {"MarkedVersion", kMarked, CMD_GET_VERSION, 0, 0, Outcome::Reply, 0x00010007},
    {"MarkedState", kMarked, CMD_GET_STATE, kGetStateArg1, 0, Outcome::Reply, 0},
    {"MarkedReadOutputs", kMarked, CMD_PORT_READ, PORT_OUTPUTS, 0, Outcome::Reply, 0},
    {"MarkedReadInputs1", kMarked, CMD_PORT_READ, PORT_INPUTS1, 0, Outcome::Reply, INPUT1_ALL},
    {"MarkedReadInputs2", kMarked, CMD_PORT_READ, PORT_INPUTS2, 0, Outcome::Reply, INPUT2_ALL},
    {"MarkedReadUnknownPort", kMarked, CMD_PORT_READ, 4, 0, Outcome::Refused},
    {"MarkedSetOutputs", kMarked, CMD_PORT_SET, PORT_OUTPUTS, 1, Outcome::Accepted},
    {"MarkedSetOtherPort", kMarked, CMD_PORT_SET, PORT_INPUTS1, 1, Outcome::Refused},
    {"MarkedClearAll", kMarked, CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS, Outcome::Accepted},
    {"MarkedModeTest", kMarked, CMD_SET_MODE, 0, MODE_TEST, Outcome::Accepted},
    {"MarkedModeWorking", kMarked, CMD_SET_MODE, kWorkingModeArg1, MODE_WORKING, Outcome::Accepted},
    {"MarkedModeUnknown", kMarked, CMD_SET_MODE, 0, 5, Outcome::Refused},
    {"MarkedCode0", kMarked, 0, 0, 0, Outcome::Refused},
    {"MarkedCode3", kMarked, 3, 0, 0, Outcome::Refused},
    {"MarkedCode5", kMarked, 5, 0, 0, Outcome::Refused},
    {"MarkedBeginUpdate", kMarked, CMD_BEGIN_UPDATE, 64, 0, Outcome::Refused},
    {"MarkedAppVersion", kMarked, CMD_GET_APP_VERSION, 0, 0, Outcome::Refused},
    {"MarkedCode13", kMarked, 13, 0, 0, Outcome::Refused},
    {"MarkedCode255", kMarked, 255, 0, 0, Outcome::Refused},
    {"UnmarkedIdentify", kUnmarked, CMD_IDENTIFY, 0, 0, Outcome::Reply, DEVCODE_APP_OLD, 2},
    {"UnmarkedVersion", kUnmarked, CMD_GET_VERSION, 0, 0, Outcome::Reply, 0x00010007},
    {"UnmarkedReadInputs1", kUnmarked, CMD_PORT_READ, PORT_INPUTS1, 0, Outcome::Reply, INPUT1_ALL},
    {"UnmarkedState", kUnmarked, CMD_GET_STATE, kGetStateArg1, 0, Outcome::Reply, 0},
    {"UnmarkedModeTest", kUnmarked, CMD_SET_MODE, 0, MODE_TEST, Outcome::Accepted},
    {"UnmarkedBeginUpdate", kUnmarked, CMD_BEGIN_UPDATE, 64, 0, Outcome::Refused},
    {"UnmarkedAppVersion", kUnmarked, CMD_GET_APP_VERSION, 0, 0, Outcome::Refused},
    {"BootIdentify", kBoot, CMD_IDENTIFY, 0, 0, Outcome::Reply, DEVCODE_BOOT, 2},
    {"BootVersion", kBoot, CMD_GET_VERSION, 0, 0, Outcome::Reply, 0x00010002},
    {"BootAppVersion", kBoot, CMD_GET_APP_VERSION, 0, 0, Outcome::Reply, 0x00010007},
    {"BootEmptyUpdate", kBoot, CMD_BEGIN_UPDATE, 0, 0, Outcome::Accepted},
    {"BootPortRead", kBoot, CMD_PORT_READ, PORT_INPUTS1, 0, Outcome::Refused},
    {"BootPortSet", kBoot, CMD_PORT_SET, PORT_OUTPUTS, 1, Outcome::Refused},
    {"BootPortClear", kBoot, CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS, Outcome::Refused},
    {"BootSetMode", kBoot, CMD_SET_MODE, 0, MODE_TEST, Outcome::Refused},
    {"BootState", kBoot, CMD_GET_STATE, kGetStateArg1, 0, Outcome::Refused},
    {"BootCode0", kBoot, 0, 0, 0, Outcome::Refused},
    {"BootCode13", kBoot, 13, 0, 0, Outcome::Refused},
};

// Joins the fixture with the table; each row runs on a fixture of its own, so no row sees state
// left by another.
class SimCommandTableTest : public SimBoardTest,
                            public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SimCommandTableTest, FreshBoard_AnswersAsItsFirmware) {
  const CommandCase& c = GetParam();
  Connect(c.kind);
  const bool sent = Send(c.cmd, c.arg1, c.arg2);
  // Fatal on a mismatch, since a read after an unexpected refusal would say nothing about this
  // command. An accepted command may still have no effect, as setting outputs in working mode
  // shows further down.
  ASSERT_EQ(sent, c.outcome != Outcome::Refused);
  if (c.outcome == Outcome::Reply) {
    EXPECT_EQ(Read(c.reply_size, framing), c.reply);
  }
}

// Uses the row's name in place of an index, so a failing command can be recognised in the test
// list.
INSTANTIATE_TEST_SUITE_P(Sim, SimCommandTableTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's identification: a marked read first, then the command again and a plain read.
TEST_F(SimBoardTest, Identify_EachFirmware_MarkedReadOnlyOnMarkedFirmware) {
  // The host cannot know the firmware before it has asked, so the first read assumes the marked
  // framing for every board.
  const struct {
    FirmwareKind kind;
    std::uint16_t code;
  } cases[] = {{kMarked, DEVCODE_APP}, {kUnmarked, DEVCODE_APP_OLD}, {kBoot, DEVCODE_BOOT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Connect(c.kind);
    ASSERT_TRUE(Send(CMD_IDENTIFY));
    // Taken after the send, so the difference counts reply reads alone.
    const std::uint64_t before = hid.transfer_count();
    const auto marked = Read(kIdentifyReplySize, DEVCODE_APP);
    if (c.kind == kMarked) {
      EXPECT_EQ(marked, c.code);
      // A marked board satisfies the very first read, so identifying it costs no retries.
      EXPECT_EQ(hid.transfer_count() - before, 1U);
    } else {
      EXPECT_EQ(marked, std::nullopt);
      EXPECT_EQ(hid.transfer_count() - before, 22U) << "the whole miss budget, then give up";
      // The command is repeated before the plain read, as the host does it, rather than reading on
      // after the failed attempt.
      ASSERT_TRUE(Send(CMD_IDENTIFY));
      EXPECT_EQ(Read(kIdentifyReplySize, DEVCODE_APP_OLD), c.code);
    }
  }
}

TEST_F(SimBoardTest, MarkedReply_ReadInPlainFraming_ShowsTheMarker) {
  Connect(kMarked);
  ASSERT_TRUE(Send(CMD_IDENTIFY));
  // The report begins 00 A5 0E 5A. Plain framing takes the two bytes right after the report id, A5
  // and 0E, and the lower one comes first: 0x0EA5.
  EXPECT_EQ(Read(kIdentifyReplySize, DEVCODE_APP_OLD), 0x0EA5U);
}

// The first 8 bytes of the report the board answers with.
std::string Answer(BoardEmulator& board) {
  // Asks the emulator directly, without the retries and marker handling of ReadReply, so the raw
  // bytes of either framing can be compared. The zeroed report asks with report id 0.
  FeatureReport report{};
  if (board.get_feature(report) != static_cast<int>(kFeatureReportSize))
    return "failed";
  // Even a marked word reply ends at byte 5 (id, marker, four data bytes), so everything from byte
  // 8 on has to be zero.
  for (std::size_t i = 8; i < report.size(); ++i) {
    if (report[i] != 0)
      return "junk behind the reply";
  }
  return Hex(std::span(report).first(8));
}

// Builds a raw command report for set_feature(). Returning it by value lets a test spoil a single
// byte of an otherwise valid command.
FeatureReport Command(std::uint8_t cmd, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0) {
  FeatureReport report{};
  report[kMarkerOffset] = kCommandMarker;
  report[kCmdOffset] = cmd;
  PutLe32(&report[kArg1Offset], arg1);
  PutLe32(&report[kArg2Offset], arg2);
  return report;
}

// The emulator keeps one pending reply. A read leaves it in place, an accepted command replaces or
// drops it, and a refused command does not touch it.
TEST(SimBoardReports, Reply_StaysUntilNextCommand_InEachFraming) {
  BoardEmulator marked(kMarked);
  BoardEmulator plain(kUnmarked);
  EXPECT_EQ(Answer(marked), "00 00 00 00 00 00 00 00") << "nothing pending: no marker";
  EXPECT_EQ(Answer(plain), "00 00 00 00 00 00 00 00");

  ASSERT_TRUE(marked.set_feature(Command(CMD_GET_VERSION)));
  ASSERT_TRUE(plain.set_feature(Command(CMD_GET_VERSION)));
  // Version 0x00010007 travels as 07 00 01 00. The marker A5 moves it one byte to the right
  // compared with the plain board.
  EXPECT_EQ(Answer(marked), "00 A5 07 00 01 00 00 00");
  EXPECT_EQ(Answer(marked), "00 A5 07 00 01 00 00 00") << "a read does not consume the reply";
  EXPECT_EQ(Answer(plain), "00 07 00 01 00 00 00 00");

  ASSERT_TRUE(marked.set_feature(Command(CMD_IDENTIFY)));
  EXPECT_EQ(Answer(marked), "00 A5 0E 5A 00 00 00 00");

  ASSERT_TRUE(marked.set_feature(Command(CMD_SET_MODE, 0, MODE_TEST)));
  ASSERT_TRUE(plain.set_feature(Command(CMD_SET_MODE, 0, MODE_TEST)));
  EXPECT_EQ(Answer(marked), "00 00 00 00 00 00 00 00") << "a command without reply drops it";
  EXPECT_EQ(Answer(plain), "00 00 00 00 00 00 00 00");

  // Test mode was set above, so the pending reply now holds state 0x0E. The application refuses
  // CMD_GET_APP_VERSION, and that same reply must still be there afterwards.
  ASSERT_TRUE(marked.set_feature(Command(CMD_GET_STATE)));
  EXPECT_FALSE(marked.set_feature(Command(CMD_GET_APP_VERSION)));
  EXPECT_EQ(Answer(marked), "00 A5 0E 00 00 00 00 00") << "a refused command changes nothing";
}

// Each report differs from a valid one in a single byte, so the refusal can come only from the
// marker or the report id. The id is checked on reads too, where refusal shows as -1.
TEST(SimBoardReports, MalformedReports_Refused) {
  BoardEmulator board(kMarked);
  FeatureReport no_marker = Command(CMD_GET_VERSION);
  no_marker[kMarkerOffset] = 0;
  EXPECT_FALSE(board.set_feature(no_marker));
  FeatureReport other_id = Command(CMD_GET_VERSION);
  other_id[kReportIdOffset] = 1;
  EXPECT_FALSE(board.set_feature(other_id));
  FeatureReport request{};
  request[kReportIdOffset] = 1;
  EXPECT_EQ(board.get_feature(request), -1);
}

// Walks one board through working, test, working and test mode again. Port commands succeed in
// both modes but change the outputs only in test mode.
TEST_F(SimBoardTest, Outputs_FollowCommandsOnlyInTestMode) {
  Connect(kMarked);
  EXPECT_TRUE(Send(CMD_PORT_SET, PORT_OUTPUTS, 0x00000F0F)) << "accepted in working mode";
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_OUTPUTS), 0U) << "but ignored";

  ASSERT_TRUE(Send(CMD_SET_MODE, 0, MODE_TEST));
  EXPECT_EQ(Ask(CMD_GET_STATE, kGetStateArg1), std::uint32_t{kTestModeStateBits});
  ASSERT_TRUE(Send(CMD_PORT_SET, PORT_OUTPUTS, ALL_OUTPUTS));
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_OUTPUTS), 0x03FFFFFFU) << "26 outputs, nothing above";
  // Clears bits 0 and 25, the first and last output: 0x03FFFFFF becomes 0x01FFFFFE. The other
  // outputs must stay on, so a clear works by mask and not on the whole port.
  ASSERT_TRUE(Send(CMD_PORT_CLEAR, PORT_OUTPUTS, 0x02000001));
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_OUTPUTS), 0x01FFFFFEU);

  // Leaving test mode resets the state byte but not the output word, which is why the same value
  // is read back below.
  ASSERT_TRUE(Send(CMD_SET_MODE, kWorkingModeArg1, MODE_WORKING));
  EXPECT_EQ(Ask(CMD_GET_STATE, kGetStateArg1), 0U);
  EXPECT_TRUE(Send(CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS));
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_OUTPUTS), 0x01FFFFFEU) << "working mode leaves them be";

  // The same clear that had no effect a moment ago works once test mode is back.
  ASSERT_TRUE(Send(CMD_SET_MODE, 0, MODE_TEST));
  ASSERT_TRUE(Send(CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS));
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_OUTPUTS), 0U);
}

// Bit 3 alone decides test mode: 0x08 and 0x0F have it, 0x01 and 0xF0 do not. Going to working
// mode clears bits 1 to 3 and keeps the rest, so 0x0F becomes 0x01 and 0xF0 stays as it is.
TEST_F(SimBoardTest, StateByte_SetRaw_ReadBackAndDecidesTestMode) {
  Connect(kMarked);
  const struct {
    std::uint8_t state;
    bool test_mode;
    std::uint32_t after_working;  // the state word after CMD_SET_MODE to working mode
  } cases[] = {{0x08, true, 0x00}, {0x01, false, 0x01}, {0xF0, false, 0xF0}, {0x0F, true, 0x01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    board().set_state_byte(c.state);
    EXPECT_EQ(Ask(CMD_GET_STATE, kGetStateArg1), std::uint32_t{c.state});
    // The send succeeds in every case; only the output word shows whether the board acted on it.
    ASSERT_TRUE(Send(CMD_PORT_SET, PORT_OUTPUTS, 1));
    EXPECT_EQ(board().outputs(), c.test_mode ? 1U : 0U);
    ASSERT_TRUE(Send(CMD_SET_MODE, kWorkingModeArg1, MODE_WORKING));
    EXPECT_EQ(Ask(CMD_GET_STATE, kGetStateArg1), c.after_working);
    // The restart turns off the output set by this case, which would otherwise still be on in the
    // next one. It also ends the open handle, hence the close and reopen.
    board().restart(kMarked);
    hid.close(handle);
    handle = hid.open(hid.path(id));
  }
}

// The version read in between shows that the board and its handle still work while one code is
// refused.
TEST_F(SimBoardTest, RefusedCommandFault_RefusesOnlyThatCode) {
  Connect(kMarked);
  board().refuse_command(CMD_PORT_READ);
  EXPECT_FALSE(Send(CMD_PORT_READ, PORT_INPUTS1));
  EXPECT_EQ(Ask(CMD_GET_VERSION), 0x00010007U);
  board().clear_faults();
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_INPUTS1), INPUT1_ALL);
}

TEST_F(SimBoardTest, DropMarkerFault_CountsAgainstTheReadBudget) {
  Connect(kMarked);
  // The read budget is 22 attempts. With 21 markers dropped the last attempt still succeeds; with
  // 22 none is left.
  board().drop_reply_marker(21);
  EXPECT_EQ(Ask(CMD_GET_VERSION), 0x00010007U) << "21 misses are within the budget";
  board().drop_reply_marker(22);
  EXPECT_EQ(Ask(CMD_GET_VERSION), std::nullopt);
  // The failed exchange has used up all 22 dropped markers, so no clear_faults() is needed here.
  EXPECT_EQ(Ask(CMD_GET_VERSION), 0x00010007U) << "the fault wears off";
}

TEST_F(SimBoardTest, SilentFault_FailsEveryTransferUntilLifted) {
  Connect(kMarked);
  // Leaves a reply pending before the board goes silent, so the failed read below is due to the
  // silence and not to a missing reply.
  ASSERT_TRUE(Send(CMD_GET_VERSION));
  board().set_silent(true);
  EXPECT_EQ(Read(kWordReplySize, framing), std::nullopt);
  EXPECT_FALSE(Send(CMD_GET_VERSION));
  board().set_silent(false);
  // Works on the same handle: unlike a restart, silence does not end it.
  EXPECT_EQ(Ask(CMD_GET_VERSION), 0x00010007U);
}

// Only the code is replaced. The marked board still puts its marker in front, or the read with
// DEVCODE_APP would find nothing; nullopt brings back the real code.
TEST_F(SimBoardTest, IdentifyOverride_AnswersTheGivenCodeInOwnFraming) {
  Connect(kMarked);
  board().set_identify_override(0x1234);
  EXPECT_EQ(Ask(CMD_IDENTIFY, 0, 0, kIdentifyReplySize), 0x1234U);
  board().set_identify_override(std::nullopt);
  EXPECT_EQ(Ask(CMD_IDENTIFY, 0, 0, kIdentifyReplySize), DEVCODE_APP);
}

// An event reduced to its kind and path, with equality, so that a whole sequence can be compared
// in one check.
struct Event {
  HidEventKind kind;
  std::string path;
  bool operator==(const Event&) const = default;
};

// An image whose bytes include command markers and what looks like whole command reports.
std::vector<std::uint8_t> Image(std::size_t size) {
  std::vector<std::uint8_t> image(size);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 10 is 70, but byte 266
  // is 71. Lost or swapped reports therefore change the image.
  for (std::size_t i = 0; i < size; ++i)
    image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // The first pair lands at byte 0, so the first data report begins just like an identify command;
  // a board that looked for commands during an upload would stumble there. The bound keeps both
  // bytes inside the image, also for a very small size.
  for (std::size_t at = 0; at + 2 < size; at += 97) {
    image[at] = kCommandMarker;
    image[at + 1] = CMD_IDENTIFY;
  }
  return image;
}

// Follows an update from start to end: announce the size, send the data, see the restart, then
// talk to the new application through a fresh handle.
TEST_F(SimBoardTest, Upload_WholeImage_StoredAndBoardRestartsIntoNewApplication) {
  Connect(kBoot);
  std::vector<Event> events;
  hid.subscribe([&events](const HidEvent& e) { events.push_back({e.kind, e.path}); });
  const std::vector<std::uint8_t> image = Image(3000);  // 46 full reports and 56 bytes
  const auto size = static_cast<std::uint32_t>(image.size());

  // arg1 carries the whole size and arg2 its upper half, which is 0 for 3000 bytes.
  ASSERT_TRUE(Send(CMD_BEGIN_UPDATE, size, size >> 16));
  const std::span<const std::uint8_t> data(image);
  const std::size_t last = image.size() - 56;
  // Sends the 2944 bytes that fill whole 64-byte reports, as five pieces of 512 and one of 384.
  // The remaining 56 are held back so the state just before completion can be checked.
  for (std::size_t at = 0; at < last; at += 512) {
    ASSERT_TRUE(SendData(handle, data.subspan(at, std::min<std::size_t>(512, last - at))));
  }
  EXPECT_TRUE(events.empty()) << "no restart before the last byte";
  EXPECT_EQ(board().upload_remaining(), 56U);
  EXPECT_TRUE(SendData(handle, data.subspan(last))) << "the last report is accepted";

  // Compares every byte, so the command look-alikes must have been stored as data.
  EXPECT_EQ(board().received_image(), image);
  EXPECT_EQ(board().bootloader_bytes_received(), image.size());
  // Removal has to come before arrival, and the board returns under the same path, which is what
  // allows hid.path(id) to be reopened below.
  const std::vector<Event> restart = {{HidEventKind::Removed, "sim:/board0"},
                                      {HidEventKind::Added, "sim:/board0"}};
  EXPECT_EQ(events, restart);
  EXPECT_EQ(board().kind(), kMarked);
  EXPECT_FALSE(Send(CMD_GET_VERSION)) << "the old handle died with the restart";

  hid.close(handle);
  handle = hid.open(hid.path(id));
  // The bootloader answered in plain framing and the new application marks its replies, so reading
  // with the old code would return wrong bytes.
  framing = DEVCODE_APP;
  EXPECT_EQ(Ask(CMD_IDENTIFY, 0, 0, kIdentifyReplySize), DEVCODE_APP);
  EXPECT_EQ(Ask(CMD_GET_VERSION), BoardEmulator::kDefaultUpdateVersion);
  EXPECT_EQ(Ask(CMD_GET_STATE, kGetStateArg1), 0U) << "working mode";
  EXPECT_EQ(Ask(CMD_PORT_READ, PORT_OUTPUTS), 0U);
  EXPECT_EQ(board().received_image(), image) << "kept after the restart";
}

TEST_F(SimBoardTest, Bootloader_EmptyUpdate_StartsNothing) {
  Connect(kBoot);
  ASSERT_TRUE(Send(CMD_BEGIN_UPDATE, 0, 0));
  // An upload left open with nothing to receive would take the next command for image data.
  EXPECT_FALSE(board().upload_in_progress());
  EXPECT_EQ(Ask(CMD_GET_VERSION), 0x00010002U) << "the next report is a command again";
}

// The application version outlives the restart and the bootloader reports it, while the outputs
// and test mode are gone.
TEST_F(SimBoardTest, Restart_IntoBootloader_ReportsCurrentAppVersionAndForgetsState) {
  Connect(kMarked);
  board().set_app_version(0x00020304);
  ASSERT_TRUE(Send(CMD_SET_MODE, 0, MODE_TEST));
  ASSERT_TRUE(Send(CMD_PORT_SET, PORT_OUTPUTS, 0x10));
  board().restart(kBoot);
  hid.close(handle);
  handle = hid.open(hid.path(id));
  // The board now answers without a marker; with the old framing the read would use up its budget
  // and fail.
  framing = DEVCODE_BOOT;
  EXPECT_EQ(Ask(CMD_IDENTIFY, 0, 0, kIdentifyReplySize), DEVCODE_BOOT);
  EXPECT_EQ(Ask(CMD_GET_APP_VERSION), 0x00020304U);
  // Asked of the emulator directly, because the bootloader refuses port and state reads.
  EXPECT_EQ(board().outputs(), 0U);
  EXPECT_FALSE(board().in_test_mode());
}

}  // namespace
