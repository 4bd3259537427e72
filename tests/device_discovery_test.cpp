// Finding and opening the board among the present HID interfaces.
#include <gtest/gtest.h>

#include "device/tv7r45_device.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

// One set of present interfaces and the outcome of a search through them. `opened` lists the
// attempts in order, including those that failed, so it also shows which interfaces were passed
// over without being opened.
struct DiscoveryCase {
  const char* name;
  std::vector<HidInterface> present;
  std::set<std::string> unopenable;
  const char* expected_path;  // nullptr: nothing found
  std::vector<std::string> opened;
};

class DiscoveryTest : public ::testing::TestWithParam<DiscoveryCase> {};

const HidInterface kKeyboard{"kbd", 0x046D, 0xC31C, ""};
const HidInterface kSameVendor{"other-atmel", kBoardVendorId, 0x2FF4, ""};
const HidInterface kBoardA{"board-a", kBoardVendorId, kBoardProductId, ""};
// The only entry with a serial, so a result mixed up with board-a is noticed.
const HidInterface kBoardB{"board-b", kBoardVendorId, kBoardProductId, "B-1"};

TEST_P(DiscoveryTest, OpensFirstMatchOnlyAndLeavesNothingElseOpen) {
  const DiscoveryCase& c = GetParam();
  ScriptedHidPlatform hid;
  hid.interfaces = c.present;
  hid.unopenable = c.unopenable;
  // Bound after `hid` is filled and released before it is destroyed.
  ScopedHidBinding binding{hid};

  // Starts as connected, so the check below proves that the search clears the flag.
  TDeviceInfo dev{true, kBoardVendorId, kBoardProductId, 0, 0, 0};
  // The marker path must survive a search that finds nothing.
  HidInterface opened{"untouched", 0, 0, ""};
  const THandle handle = FindAndOpenDevice(dev, {{}, nullptr, &opened});

  EXPECT_FALSE(dev.connected) << "only the identification marks a board connected";
  EXPECT_EQ(hid.opened_paths(), c.opened);
  if (c.expected_path == nullptr) {
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(hid.open_handles(), 0);
    EXPECT_EQ(opened.path, "untouched");
  } else {
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    // The successful attempt has to be the last one: the search stops there.
    EXPECT_EQ(hid.opened_paths().back(), c.expected_path);
    // Stays at one even when an earlier board refused to open.
    EXPECT_EQ(hid.open_handles(), 1);
    // The window tells a board from another by path and serial.
    EXPECT_EQ(opened.path, c.expected_path);
    EXPECT_EQ(opened.serial, opened.path == "board-b" ? "B-1" : "");
  }
  EXPECT_EQ(hid.transfers(), 0) << "discovery does not talk to the device";
}

// The decoys never appear among the opened paths, so both vendor and product must match before an
// open is tried. An unopenable board does not end the search: board-a is tried, then board-b is
// returned.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, DiscoveryTest,
    ::testing::Values(
        DiscoveryCase{"NoInterface", {}, {}, nullptr, {}},
        DiscoveryCase{
            "DecoysBeforeBoard", {kKeyboard, kSameVendor, kBoardA}, {}, "board-a", {"board-a"}},
        DiscoveryCase{"TwoBoards_FirstWins", {kBoardA, kBoardB}, {}, "board-a", {"board-a"}},
        DiscoveryCase{"SameVendorOtherProduct_Skipped", {kSameVendor}, {}, nullptr, {}},
        DiscoveryCase{"UnopenableBoardSkipped",
                      {kBoardA, kBoardB},
                      {"board-a"},
                      "board-b",
                      {"board-a", "board-b"}},
        DiscoveryCase{"OnlyUnopenable", {kBoardA}, {"board-a"}, nullptr, {"board-a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No binding exists in this test, so the search has no platform to ask and must still return the
// invalid handle.
TEST(DiscoveryUnbound, NothingBound_FindsNothing) {
  TDeviceInfo dev{false, kBoardVendorId, kBoardProductId, 0, 0, 0};
  EXPECT_EQ(FindAndOpenDevice(dev), INVALID_HANDLE_VALUE);
}

}  // namespace
