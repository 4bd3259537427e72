// The command channel, byte for byte, against a scripted HID platform.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "device/tv7r45_device.h"
#include "tests/support/reply_reader_harness.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

// Runs the command channel against a script: a test queues the transfers it expects on `hid`,
// calls the channel with `handle`, and `TearDown` fails it if a queued entry was never used.
// `binding` is declared after `hid`, so it is built later and destroyed first and never refers to
// a dead platform. `SetUp` opens the handle only once both exist, and tests that count transfers
// rely on that open not being counted.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = hid.open("board");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  }
  void TearDown() override { hid.verify_all_used(); }

  ScriptedHidPlatform hid;
  ScopedHidBinding binding{hid};
  THandle handle = INVALID_HANDLE_VALUE;
};

// Bytes count up from 1, so a lost or shifted byte shows in a comparison. The value wraps after
// 255: index 255 holds 0 and index 256 holds 1 again.
std::vector<std::uint8_t> Block(std::size_t size) {
  std::vector<std::uint8_t> block(size);
  std::iota(block.begin(), block.end(), std::uint8_t{1});
  return block;
}

struct CommandCase {
  const char* name;
  TDevCommand command;
  // Byte 1 is the marker 55, byte 2 the command code, bytes 3..6 the first argument and bytes
  // 7..10 the second, both low byte first.
  const char* report;  // bytes 0..10
};

class CommandReportTest : public ChannelTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandReportTest, LaysOutMarkerCodeAndLittleEndianArguments) {
  hid.expect_set(GetParam().report);
  EXPECT_TRUE(SendCommand(handle, GetParam().command));
}

// 233872 is 0x39190, so the first argument goes out as 90 91 03 00, and 233872 >> 16 leaves 3 for
// the second. Unequal bytes like these would expose a swapped order, which FF FF FF FF cannot.
INSTANTIATE_TEST_SUITE_P(Commands, CommandReportTest,
                         ::testing::Values(CommandCase{"ClearAllOutputs",
                                                       {CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS},
                                                       "00 55 0A 01 00 00 00 FF FF FF FF"},
                                           CommandCase{"BeginUpdateOf233872",
                                                       {CMD_BEGIN_UPDATE, 233872, 233872 >> 16},
                                                       "00 55 06 90 91 03 00 03 00 00 00"},
                                           CommandCase{"ReadInputs2",
                                                       {CMD_PORT_READ, PORT_INPUTS2, 0},
                                                       "00 55 09 03 00 00 00 00 00 00 00"},
                                           CommandCase{"SetModeTest",
                                                       {CMD_SET_MODE, 0, MODE_TEST},
                                                       "00 55 0B 00 00 00 00 0A 00 00 00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second argument makes the platform refuse the transfer; the refusal must reach the caller as
// the return value.
TEST_F(ChannelTest, SendCommand_Refused_ReturnsFalse) {
  hid.expect_set("00 55 01", false);
  EXPECT_FALSE(SendCommand(handle, {CMD_IDENTIFY, 0, 0}));
}

// Nothing is scripted here, so the zero count proves that each function checks the handle before
// it touches the platform.
TEST_F(ChannelTest, InvalidHandle_NoTransferAndFalse) {
  std::array<std::uint8_t, 4> dest{};
  const auto data = Block(10);
  EXPECT_FALSE(SendCommand(INVALID_HANDLE_VALUE, {CMD_IDENTIFY, 0, 0}));
  EXPECT_FALSE(SendData(INVALID_HANDLE_VALUE, data));
  EXPECT_FALSE(ReadReply(INVALID_HANDLE_VALUE, dest, DEVCODE_APP));
  EXPECT_EQ(hid.transfers(), 0);
}

TEST_F(ChannelTest, SendData_EmptyBlock_TrueWithoutTransfer) {
  EXPECT_TRUE(SendData(handle, {}));
  EXPECT_EQ(hid.transfers(), 0);
}

// The sizes sit around the report boundary: 65 leaves a single byte for a second report, 400 is 6
// * 64 + 16 and so needs a seventh, and 512 must end after the eighth without an empty one.
TEST_F(ChannelTest, SendData_SplitsIntoReportsOf64) {
  struct Case {
    std::size_t size;
    int reports;
  };
  for (const Case c : {Case{64, 1}, Case{65, 2}, Case{400, 7}, Case{512, 8}}) {
    const auto block = Block(c.size);
    for (int r = 0; r < c.reports; ++r) {
      const std::size_t from = static_cast<std::size_t>(r) * 64;
      const std::size_t n = std::min<std::size_t>(64, c.size - from);
      hid.expect_set("00 " + Hex(std::span(block).subspan(from, n)));
    }
    EXPECT_TRUE(SendData(handle, block)) << c.size;
    // Checking inside the loop pins a leftover report on its own size, before the next case queues
    // more.
    hid.verify_all_used();
  }
  // The transfer counter runs on across the four cases, hence the sum of 18.
  EXPECT_EQ(hid.transfers(), 1 + 2 + 7 + 8);
}

// 512 bytes would need eight reports; after the refusal the remaining five must not be sent.
TEST_F(ChannelTest, SendData_ThirdReportRefused_StopsThere) {
  const auto block = Block(512);
  hid.expect_set("00");
  hid.expect_set("00");
  hid.expect_set("00", false);
  EXPECT_FALSE(SendData(handle, block));
  EXPECT_EQ(hid.transfers(), 3);
}

struct ReadCase {
  const char* name;
  std::uint16_t code;
  // "unmarked" is a further keyword: a report that arrives without the marker. Any other text is
  // the report's bytes in hex.
  std::vector<std::string> reports;  // answers to the requests, in order; "fail" = get fails
  std::size_t count;
  bool ok;
  std::string reply;  // the bytes that must land in dest
};

class ReadReplyTest : public ChannelTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadReplyTest, ReadsInItsFraming) {
  const ReadCase& c = GetParam();
  for (const std::string& report : c.reports) {
    if (report == "fail") {
      hid.expect_get_failure();
    } else if (report == "unmarked") {
      hid.expect_unmarked_gets(1);
    } else {
      hid.expect_get(report);
    }
  }
  // The 0x77 filling makes untouched bytes visible, so a failed read can be shown to have written
  // nothing.
  std::vector<std::uint8_t> dest(c.count, 0x77);
  EXPECT_EQ(ReadReply(handle, dest, c.code), c.ok);
  EXPECT_EQ(Hex(dest), Hex(Bytes(c.reply)));
  // Each entry of `reports` stands for one request, so this also catches a reader that asks once
  // too often.
  EXPECT_EQ(hid.transfers(), static_cast<int>(c.reports.size()));
}

// An empty `last` adds nothing; otherwise the list has n + 1 entries.
std::vector<std::string> Repeat(const std::string& report, int n, std::string last = {}) {
  std::vector<std::string> out(n, report);
  if (!last.empty())
    out.push_back(last);
  return out;
}

// The device code selects the framing: from 00 A5 0E 5A the marked one drops two bytes and yields
// 0E 5A, the plain one drops only the first and yields A5 0E. The two miss cases both take 22
// requests and fix the limit: a marked report after 21 misses still counts, a 22nd miss ends the
// read.
INSTANTIATE_TEST_SUITE_P(
    Framings, ReadReplyTest,
    ::testing::Values(
        ReadCase{"MarkedIdentify", DEVCODE_APP, {"00 A5 0E 5A"}, 2, true, "0E 5A"},
        ReadCase{"PlainNeverSkipsA5", DEVCODE_APP_OLD, {"00 A5 0E 5A"}, 2, true, "A5 0E"},
        ReadCase{"TwentyOneMissesThenMarked_Succeeds", DEVCODE_APP,
                 Repeat("unmarked", 21, "00 A5 01 02 03 04"), 4, true, "01 02 03 04"},
        ReadCase{"TwentyTwoMisses_Fails", DEVCODE_APP, Repeat("unmarked", 22), 4, false,
                 "77 77 77 77"},
        ReadCase{"GetFails_FalseDestUntouched", DEVCODE_BOOT, {"fail"}, 4, false, "77 77 77 77"},
        ReadCase{"PlainCountZero_OneRequest", DEVCODE_BOOT, {"00 01"}, 0, true, ""},
        ReadCase{
            "MarkedCountZero_WaitsForMarker", DEVCODE_APP, {"unmarked", "00 A5"}, 0, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the platform left behind the end of a short report must not become reply bytes.
TEST_F(ChannelTest, ShortReportFromPlatform_ContributesOnlyItsBytes) {
  hid.expect_get("00 A5 0E", 3);  // filler 0xEE stands behind byte 2
  std::array<std::uint8_t, 4> dest{};
  EXPECT_TRUE(ReadReply(handle, dest, DEVCODE_APP));
  EXPECT_EQ(Hex(dest), "0E 00 00 00");
}

// A 65-byte report carries 63 reply bytes when marked and 64 when plain, so 100 bytes leave 37 or
// 36 for the second report.
TEST_F(ChannelTest, LongReplySpansReports) {
  std::vector<std::uint8_t> marked_first(65, 0xAA), plain_first(65, 0xBB);
  marked_first[1] = 0xA5;
  hid.expect_get(Hex(marked_first));
  hid.expect_get("00 A5 " + Hex(Block(37)));
  std::vector<std::uint8_t> dest(100);
  EXPECT_TRUE(ReadReply(handle, dest, DEVCODE_APP));
  EXPECT_EQ(Hex(std::span(dest).first(63)), Hex(std::span(marked_first).subspan(2)));
  EXPECT_EQ(Hex(std::span(dest).subspan(63)), Hex(Block(37)));

  hid.expect_get(Hex(plain_first));
  hid.expect_get("00 " + Hex(Block(36)));
  EXPECT_TRUE(ReadReply(handle, dest, DEVCODE_APP_OLD));
  EXPECT_EQ(Hex(std::span(dest).first(64)), Hex(std::span(plain_first).subspan(1)));
  EXPECT_EQ(Hex(std::span(dest).subspan(64)), Hex(Block(36)));
}

// With a separate budget for each report, neither run of 11 misses would reach the limit and the
// read would go on. The 23 transfers are 11 + 1 + 11.
TEST_F(ChannelTest, MissesBeforeBothReportsShareOneBudget) {
  hid.expect_unmarked_gets(11);
  std::vector<std::uint8_t> first(65, 0x01);
  first[1] = 0xA5;
  hid.expect_get(Hex(first));
  hid.expect_unmarked_gets(11);  // 22 misses in all: the read fails
  std::vector<std::uint8_t> dest(100);
  EXPECT_FALSE(ReadReply(handle, dest, DEVCODE_APP));
  EXPECT_EQ(hid.transfers(), 23);
}

TEST_F(ChannelTest, ReadReplyWord_IsLittleEndian) {
  hid.expect_get("00 03 02 01 00");
  std::uint32_t value = 0;
  EXPECT_TRUE(ReadReplyWord(handle, value, DEVCODE_BOOT));
  EXPECT_EQ(value, 0x00010203u);
}

// Whatever a device answers, the reader stays inside its destination (the harness aborts if not).
TEST(ReplyReaderUntrustedInput, SeededRandomReports_NeverWritePastDest) {
  // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  std::vector<std::uint8_t> input;
  for (int run = 0; run < 2000; ++run) {
    input.resize(2 + random() % 400);
    for (std::uint8_t& byte : input)
      byte = static_cast<std::uint8_t>(random());
    // Mostly full-size reports with the marker, so that long replies are reached too.
    for (std::size_t at = 2; at + 2 < input.size(); at += 67) {
      // About three in four of these positions get the full size and half get the marker; the rest
      // stay random, so odd lengths and missing markers are still exercised.
      input[at] = random() % 4 == 0 ? input[at] : kFeatureReportSize;
      if (random() % 2 == 0)
        input[at + 2] = kReplyMarker;
    }
    RunReplyReaderOn(input);
  }
}

}  // namespace
