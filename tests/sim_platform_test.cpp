// The emulated HID platform: enumeration order, handles and their death on removal, events,
// removal in the middle of an exchange, decoys and the transfer log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "device/tv7r45_device.h"
#include "sim/emulated_hid_platform.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

using DeviceId = EmulatedHidPlatform::DeviceId;

// A copy of an event that compares by value, kind and path together, so a whole sequence can be
// checked with one EXPECT_EQ against a literal vector, order included.
struct Event {
  HidEventKind kind;
  std::string path;
  bool operator==(const Event&) const = default;
};

class SimPlatformTest : public ::testing::Test {
 protected:
  // Records every event from now on.
  void Listen() {
    // The subscription number is dropped, so this listener stays on for the rest of the test.
    // Devices plugged in before the call leave no entry, which is why tests add their board first
    // when they want only later events.
    hid.subscribe([this](const HidEvent& e) { events.push_back({e.kind, e.path}); });
  }

  EmulatedHidPlatform hid;
  ScopedHidBinding binding{hid};
  std::vector<Event> events;
};

std::vector<std::string> Paths(const std::vector<HidInterface>& interfaces) {
  std::vector<std::string> paths;
  for (const HidInterface& iface : interfaces)
    paths.push_back(iface.path);
  return paths;
}

// Boards and decoys share one run of numbers, and an absent device uses one up too: the unplugged
// board takes 1, so the next board is board2 and the second decoy is decoy3.
TEST_F(SimPlatformTest, Enumerate_PluggedDevicesInOrderAdded) {
  hid.add_decoy(0x046D, 0xC52B);
  const DeviceId absent = hid.add_board(FirmwareKind::MarkedApplication, false);
  hid.add_board();
  hid.add_decoy(kBoardVendorId, kBoardProductId);
  EXPECT_EQ(Paths(hid.enumerate()),
            (std::vector<std::string>{"sim:/decoy0", "sim:/board2", "sim:/decoy3"}));
  // A late plug does not put the device at the end of the list. It returns to its place by order
  // of adding, so board1 comes before board2.
  hid.plug(absent);
  const std::vector<HidInterface> present = hid.enumerate();
  EXPECT_EQ(Paths(present),
            (std::vector<std::string>{"sim:/decoy0", "sim:/board1", "sim:/board2", "sim:/decoy3"}));
  EXPECT_EQ(present[0].vendor_id, 0x046D);
  EXPECT_EQ(present[0].product_id, 0xC52B);
  EXPECT_EQ(present[1].vendor_id, kBoardVendorId);
  EXPECT_EQ(present[1].product_id, kBoardProductId);
}

// The decoy carries the board's ids and was added first, so a search by vendor and product id
// settles on it although a real board is present. Only the failed transfers show that it is no
// board.
TEST_F(SimPlatformTest, Decoy_WithBoardIdsFirst_IsOpenedButRefusesTransfers) {
  hid.add_decoy(kBoardVendorId, kBoardProductId);
  hid.add_board();
  TDeviceInfo dev;
  dev.vid = kBoardVendorId;
  dev.pid = kBoardProductId;
  THandle handle = FindAndOpenDevice(dev);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The refused command is one counted transfer and the failed get below is the second. A read
  // that tried again after a failed get would push the count past 2.
  EXPECT_FALSE(SendCommand(handle, {CMD_IDENTIFY, 0, 0}));
  std::uint32_t value = 0;
  EXPECT_FALSE(ReadReplyWord(handle, value, DEVCODE_APP_OLD));
  EXPECT_EQ(hid.transfer_count(), 2U) << "a failed get ends the read at once";
  CloseDevice(handle);
  EXPECT_EQ(hid.open_handle_count(), 0);
}

// Two handles to the same board are open at once and must differ. Neither may be
// INVALID_HANDLE_VALUE or 0, since a caller could take those for a failed open.
TEST_F(SimPlatformTest, Open_HandlesUniqueAndNeverReserved_CloseUnknownIgnored) {
  const DeviceId board = hid.add_board();
  hid.add_board(FirmwareKind::MarkedApplication, false);
  EXPECT_EQ(hid.open("sim:/board1"), INVALID_HANDLE_VALUE) << "not plugged";
  EXPECT_EQ(hid.open("sim:/nothing"), INVALID_HANDLE_VALUE);
  const THandle a = hid.open(hid.path(board));
  const THandle b = hid.open(hid.path(board));
  for (THandle h : {a, b}) {
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(h, 0U);
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(hid.open_handle_count(), 2);
  // Only the first of these three calls closes anything. The repeat and the number that did not
  // come from open must leave the count alone: 2 opened less 1 closed is 1, and b still works.
  hid.close(a);
  hid.close(a);
  hid.close(0x7777);
  EXPECT_EQ(hid.open_handle_count(), 1);
  EXPECT_TRUE(SendCommand(b, {CMD_GET_VERSION, 0, 0}));
  EXPECT_FALSE(SendCommand(a, {CMD_GET_VERSION, 0, 0})) << "a closed handle reaches nothing";
}

TEST_F(SimPlatformTest, Unplug_KillsHandle_ReplugDoesNotReviveIt) {
  const DeviceId board = hid.add_board();
  const THandle old_handle = hid.open(hid.path(board));
  ASSERT_TRUE(SendCommand(old_handle, {CMD_GET_VERSION, 0, 0}));
  hid.unplug(board);
  std::uint32_t value = 0;
  // The board took the command before it was unplugged, yet its reply is lost with the handle, so
  // the read fails instead of returning a late answer.
  EXPECT_FALSE(ReadReplyWord(old_handle, value, DEVCODE_APP));
  EXPECT_FALSE(SendCommand(old_handle, {CMD_GET_VERSION, 0, 0}));
  EXPECT_TRUE(hid.enumerate().empty());

  hid.plug(board);
  // The board is back under the same path, but a handle belongs to the connection it was opened
  // on. The host has to open the path again, as the end of the test does.
  EXPECT_FALSE(SendCommand(old_handle, {CMD_GET_VERSION, 0, 0}));
  EXPECT_EQ(hid.open_handle_count(), 1) << "the host must still close a dead handle";
  const THandle new_handle = hid.open(hid.path(board));
  EXPECT_TRUE(SendCommand(new_handle, {CMD_GET_VERSION, 0, 0}));
  EXPECT_TRUE(ReadReplyWord(new_handle, value, DEVCODE_APP));
  EXPECT_EQ(value, BoardEmulator::kDefaultAppVersion);
}

// The second listener leaves before the decoy is plugged in, so it must have heard the expected
// list without its last entry. The decoy is added unplugged, which by itself notifies nobody.
TEST_F(SimPlatformTest, PlugUnplug_NotifyEveryListenerOnce) {
  Listen();
  std::vector<Event> second;
  const int subscription = hid.subscribe([&second](const HidEvent& e) {
    second.push_back({e.kind, e.path});
  });
  const DeviceId board = hid.add_board();
  const DeviceId decoy = hid.add_decoy(1, 2, false);
  hid.plug(board);  // already present: nothing
  hid.unplug(board);
  hid.unplug(board);
  // Everything after this line reaches only the listener set up by Listen, which is what tells the
  // two recorded lists apart.
  hid.unsubscribe(subscription);
  hid.plug(decoy);
  const std::vector<Event> expected = {{HidEventKind::Added, "sim:/board0"},
                                       {HidEventKind::Removed, "sim:/board0"},
                                       {HidEventKind::Added, "sim:/decoy1"}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(second, std::vector<Event>(expected.begin(), expected.end() - 1));
}

TEST_F(SimPlatformTest, ListenerPlugsBack_OthersHearEventsInOrder) {
  const DeviceId board = hid.add_board();
  hid.subscribe([this, board](const HidEvent& e) {
    if (e.kind == HidEventKind::Removed)
      hid.plug(board);
  });
  // Subscribed after the listener that plugs the board back from inside its own callback. If that
  // nested Added were delivered at once, this recorder could hear it ahead of the Removed that
  // caused it, so the order checked below depends on who subscribed first.
  Listen();
  hid.unplug(board);
  const std::vector<Event> expected = {{HidEventKind::Removed, "sim:/board0"},
                                       {HidEventKind::Added, "sim:/board0"}};
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(hid.is_plugged(board));
}

TEST_F(SimPlatformTest, ScheduledUnplug_RemovesBoardBetweenCommandAndReply) {
  const DeviceId board = hid.add_board();
  const THandle handle = hid.open(hid.path(board));
  Listen();
  // The count is of transfers still to be served: with 1, the next command goes through and the
  // board is gone straight after it, before its reply can be read.
  hid.schedule_unplug(board, 1);
  EXPECT_TRUE(SendCommand(handle, {CMD_GET_VERSION, 0, 0})) << "the command still gets there";
  EXPECT_EQ(events, (std::vector<Event>{{HidEventKind::Removed, "sim:/board0"}}));
  std::uint32_t value = 0;
  EXPECT_FALSE(ReadReplyWord(handle, value, DEVCODE_APP));
  EXPECT_FALSE(hid.is_plugged(board));
}

// A count of 0 removes the board within the call, with no transfer needed. A pending count must
// not outlive a removal: if the schedule of 1 survived the unplug and plug, the single command
// sent at the end would take the board away again.
TEST_F(SimPlatformTest, ScheduledUnplug_ZeroNow_AndCancelledByRemoval) {
  const DeviceId board = hid.add_board();
  hid.schedule_unplug(board, 0);
  EXPECT_FALSE(hid.is_plugged(board));
  hid.plug(board);
  hid.schedule_unplug(board, 1);
  hid.unplug(board);
  hid.plug(board);
  const THandle handle = hid.open(hid.path(board));
  EXPECT_TRUE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}));
  EXPECT_TRUE(hid.is_plugged(board)) << "the earlier schedule went with the removal";
}

TEST_F(SimPlatformTest, BoardRestart_IsRemovalThenArrival_UnlessUnplugged) {
  const DeviceId board = hid.add_board();
  const THandle handle = hid.open(hid.path(board));
  Listen();
  // The restart puts both events in the list before it returns, and the handle opened earlier is
  // dead afterwards, just as after a removal by hand.
  hid.board(board).restart(FirmwareKind::Bootloader);
  EXPECT_EQ(events, (std::vector<Event>{{HidEventKind::Removed, "sim:/board0"},
                                        {HidEventKind::Added, "sim:/board0"}}));
  EXPECT_FALSE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}));

  // Cleared so that the list holds only what follows. The one Removed expected comes from the
  // unplug; restarting an absent board adds no event and does not plug it in.
  events.clear();
  hid.unplug(board);
  hid.board(board).restart(FirmwareKind::MarkedApplication);
  EXPECT_EQ(events, (std::vector<Event>{{HidEventKind::Removed, "sim:/board0"}}));
  EXPECT_FALSE(hid.is_plugged(board));
}

TEST_F(SimPlatformTest, TransferLog_RecordsExactReportsWhenOn) {
  const DeviceId board = hid.add_board();
  const THandle handle = hid.open(hid.path(board));
  ASSERT_TRUE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}));
  EXPECT_TRUE(hid.transfers().empty()) << "off by default";

  hid.record_transfers(true);
  ASSERT_TRUE(SendCommand(handle, {CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS}));
  ASSERT_TRUE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}));
  std::uint32_t value = 0;
  ASSERT_TRUE(ReadReplyWord(handle, value, DEVCODE_APP));
  EXPECT_FALSE(SendCommand(0x4242, {CMD_GET_VERSION, 0, 0}));

  using Kind = EmulatedHidPlatform::Transfer::Kind;
  // Four entries: the port command, the version command, the read of its reply and the command on
  // an unknown handle. The version command sent before recording began is missing here but makes
  // the total count 5.
  const auto& log = hid.transfers();
  ASSERT_EQ(log.size(), 4U);
  EXPECT_EQ(log[0].kind, Kind::Set);
  EXPECT_EQ(log[0].device, board);
  EXPECT_TRUE(log[0].ok);
  // After the leading 00 and the marker and command bytes come the two arguments, low byte first:
  // 01 00 00 00 is the port and FF FF FF FF the mask. In the reply below, 07 00 01 00 is the word
  // 0x00010007 in the same order.
  EXPECT_EQ(Hex(std::span(log[0].report).first(11)), "00 55 0A 01 00 00 00 FF FF FF FF");
  EXPECT_EQ(log[2].kind, Kind::Get);
  EXPECT_EQ(Hex(std::span(log[2].report).first(6)), "00 A5 07 00 01 00");
  EXPECT_EQ(log[3].device, -1);
  EXPECT_FALSE(log[3].ok);
  EXPECT_EQ(hid.transfer_count(), 5U) << "every call counts, logged or not, failed or not";
  hid.clear_transfers();
  EXPECT_TRUE(hid.transfers().empty());
}

TEST_F(SimPlatformTest, TransferDelay_EveryTransferTakesAtLeastThatLong) {
  const DeviceId board = hid.add_board();
  const THandle handle = hid.open(hid.path(board));
  hid.set_transfer_delay(std::chrono::milliseconds(2));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}));
  std::uint32_t value = 0;
  ASSERT_TRUE(ReadReplyWord(handle, value, DEVCODE_APP));
  // One command and at least one read at 2 ms each give the bound of 4 ms. There is no upper
  // bound, so a slow machine cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4));
}

}  // namespace
