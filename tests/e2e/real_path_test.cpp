// The program's real HID path against the emulated board that the kernel presents through uhid:
// hidapi's hidraw backend, the udev watcher and the kernel's HID stack. Runs inside the guest
// that the e2e runner boots; every board is a tv7r45_uhid_bridge child process.
#include <gtest/gtest.h>
#include <hidapi.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "board/firmware_upload.h"
#include "board/identification.h"
#include "board/manual_control.h"
#include "board/poll.h"
#include "board/test_sequencer.h"
#include "device/version_word.h"
#include "device/watcher/usb_detect.h"
#include "resources/firmware_image.h"
#include "sim/board_emulator.h"
#include "sim/harness.h"
#include "tests/e2e/bridge_process.h"
#include "tests/e2e/guest_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

// A product id below the board's: the system lists such a device before the board.
constexpr char kDecoyProductId[] = "0x6201";
constexpr std::uint16_t kDecoyProductIdValue = 0x6201;

// Where the guest has the program's udev rule, and the tag by which it grants access.
constexpr char kUdevRulesDir[] = "/etc/udev/rules.d";
constexpr char kSeatAccessTag[] = "uaccess";

// Answers this slow (100 ms) put a kill 150 ms into an exchange in the middle of its second
// transfer.
constexpr char kSlowTransferUs[] = "100000";
constexpr std::chrono::milliseconds kKillDuringTransfer{150};

// The kernel's wait for the answer to one request; a transfer that took this long hung.
constexpr auto kKernelRequestTimeout = std::chrono::seconds(5);

constexpr int kRestarts = 5;
constexpr int kWarmUpRoundTrips = 50;
constexpr int kRoundTrips = 200;
constexpr int kPolls = 50;
constexpr int kSequencerTickLimit = 1000;
// The window's status poll runs this often.
constexpr std::chrono::milliseconds kPollPeriod{300};
// A wire into input group 2 of step 8, which also reads another wire of that group.
constexpr std::size_t kBrokenLine = 8;
// Tied active, this input fails every step that reads group 1.
constexpr char kShortedInput[] = "1:1";

// Each way of uploading runs this often; the best time of each counts. Once: the upload's cost is
// measured in bench/, and every whole upload is a minute of the guest's software emulation.
constexpr int kUploadRounds = 1;

class RealPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kUhidNode, R_OK | W_OK), 0)
        << kUhidNode << " is missing: the uhid module is not loaded";
    ASSERT_EQ(access(kUdevControlSocket, F_OK), 0)
        << "no udev daemon: the watcher would listen to the kernel's events instead";
    ResetDeviceRecords();
    detector = std::make_unique<TUSBDetector>(GUID_DEVINTERFACE_HID);
    ASSERT_TRUE(detector->registered());
    // As the window does: every arrival or removal of a HID interface brings the records
    // up to date.
    detector->SetOnChange([this](QObject*, TDeviceOperation operation) {
      operations.push_back(operation);
      if (follow)
        IdentifyBoard(handle, operation);
    });
  }

  void TearDown() override {
    CloseDevice(handle);
    // The removals must have passed before the next test watches, or it would hear them.
    const auto live = std::ranges::count_if(bridges, [](const auto& b) { return b->running(); });
    const auto expected = operations.size() + static_cast<std::size_t>(live);
    bridges.clear();
    EXPECT_TRUE(wait_for_operations(expected)) << "removals never reached the watcher";
  }

  // Starts a board with the bridge's options and waits until the watcher has heard it arrive.
  BridgeProcess& start_board(const std::vector<std::string>& args) {
    const std::size_t before = operations.size();
    bridges.push_back(std::make_unique<BridgeProcess>(args));
    EXPECT_TRUE(bridges.back()->running()) << "cannot start " << BridgeProgram();
    EXPECT_TRUE(wait_for_operations(before + 1)) << "no arrival";
    return *bridges.back();
  }

  // Ends a board (a removal) and waits until the watcher has heard it.
  void stop_board(BridgeProcess& board) {
    const std::size_t before = operations.size();
    EXPECT_EQ(board.stop(), 0) << "the bridge did not end cleanly";
    EXPECT_TRUE(wait_for_operations(before + 1)) << "no removal";
  }

  bool wait_for_operations(std::size_t count) {
    return WaitUntil([&] { return operations.size() >= count; });
  }

  // Waits for the removal and arrival of a board restart.
  // Waits for a restart: a removal and an arrival, the arrival heard last. The udev daemon may
  // pass the two on in either order; the watcher then repeats the arrival.
  ::testing::AssertionResult wait_for_restart(std::size_t before) {
    const auto restarted = [&] {
      const auto since = std::span(operations).subspan(before);
      return std::ranges::count(since, doRemove) > 0 && !since.empty() && since.back() == doInsert;
    };
    if (WaitUntil(restarted)) {
      if (operations[before] == doInsert)
        std::printf("restart heard out of order: the arrival came first\n");
      return ::testing::AssertionSuccess();
    }
    std::string seen;
    for (std::size_t i = before; i < operations.size(); ++i) {
      seen += operations[i] == doInsert ? " doInsert" : " doRemove";
    }
    return ::testing::AssertionFailure()
           << "the watcher heard" << (seen.empty() ? " nothing" : seen)
           << ", not a removal and then an arrival";
  }

  std::optional<std::string> board_path() {
    for (const HidInterface& iface : binding.hid().enumerate()) {
      if (iface.vendor_id == kBoardVendorId && iface.product_id == kBoardProductId) {
        return iface.path;
      }
    }
    return std::nullopt;
  }

  RealHidBinding binding;
  std::unique_ptr<TUSBDetector> detector;
  std::vector<TDeviceOperation> operations;
  bool follow = true;  // identification follows every event
  THandle handle = INVALID_HANDLE_VALUE;
  std::vector<std::unique_ptr<BridgeProcess>> bridges;
};

// What one application exchange showed.
struct PollResult {
  std::optional<std::uint32_t> outputs, inputs1, inputs2;
  std::optional<std::uint8_t> state;

  PollReceivers receivers() {
    return {[this](std::uint32_t v) { outputs = v; }, [this](std::uint32_t v) { inputs1 = v; },
            [this](std::uint32_t v) { inputs2 = v; }, [this](std::uint8_t v) { state = v; }};
  }
};

PollResult Poll(THandle handle) {
  PollResult result;
  ExchangeApplication(handle, app_dev, result.receivers());
  return result;
}

TEST_F(RealPath, EachFirmwareKind_FoundBesideADecoyAndIdentified) {
  follow = false;
  // Listed first and failing every transfer: a search that opened it would not identify.
  start_board({"--product-id", kDecoyProductId, "--name", "decoy", "--silent"});
  struct Case {
    const char* firmware;
    TDeviceInfo* record;
    std::uint16_t code;
  };
  for (const Case& c :
       {Case{"app", &app_dev, DEVCODE_APP}, Case{"app-old", &app_dev, DEVCODE_APP_OLD},
        Case{"bootloader", &boot_dev, DEVCODE_BOOT}}) {
    SCOPED_TRACE(c.firmware);
    BridgeProcess& board = start_board({"--firmware", c.firmware});
    std::vector<std::uint16_t> listed;
    for (const HidInterface& iface : binding.hid().enumerate())
      listed.push_back(iface.product_id);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.front(), kDecoyProductIdValue) << "the decoy comes first";

    IdentifyBoard(handle, doInsert);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(c.record->connected);
    EXPECT_FALSE((c.record == &app_dev ? boot_dev : app_dev).connected);
    EXPECT_EQ(app_dev.dev_code, c.code);

    stop_board(board);
    IdentifyBoard(handle, doRemove);
    EXPECT_FALSE(app_dev.connected || boot_dev.connected);
  }
}

struct UdevUnref {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

// Whether udev's database gives the device node this tag; nothing when udev does not know it.
std::optional<bool> NodeHasUdevTag(const std::string& node, const char* tag) {
  struct stat info {};
  if (::stat(node.c_str(), &info) != 0)
    return std::nullopt;
  const std::unique_ptr<udev, UdevUnref> context{udev_new()};
  if (!context)
    return std::nullopt;
  const std::unique_ptr<udev_device, UdevUnref> device{
      udev_device_new_from_devnum(context.get(), 'c', info.st_rdev)};
  if (!device)
    return std::nullopt;
  return udev_device_has_tag(device.get(), tag) > 0;
}

// The program's udev rule, installed in the guest as a package installs it, must give the user
// at the seat the board's node whether the kernel emulates it or a USB port carries it.
TEST_F(RealPath, UdevRule_GivesTheSeatTheBoardAndNothingElse) {
  bool rule_installed = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kUdevRulesDir, error)) {
    rule_installed |= entry.path().extension() == ".rules";
  }
  if (!rule_installed)
    GTEST_SKIP() << "no udev rule in " << kUdevRulesDir;
  follow = false;
  start_board({"--product-id", kDecoyProductId, "--name", "decoy"});
  start_board({});
  const auto listed = binding.hid().enumerate();
  ASSERT_EQ(listed.size(), 2u);
  for (const HidInterface& iface : listed) {
    SCOPED_TRACE(iface.path);
    EXPECT_EQ(NodeHasUdevTag(iface.path, kSeatAccessTag), iface.product_id == kBoardProductId);
  }
}

TEST_F(RealPath, ArrivalRestartAndRemoval_ReachTheWatcher_AndIdentificationFollows) {
  BridgeProcess& board = start_board({});
  EXPECT_EQ(operations, std::vector{doInsert});
  EXPECT_TRUE(app_dev.connected);

  // Every restart must end with the board identified, in whichever order the udev daemon passes
  // on its removal and arrival.
  for (int restart = 1; restart <= kRestarts; ++restart) {
    SCOPED_TRACE(restart);
    const std::size_t before = operations.size();
    ASSERT_TRUE(board.signal(SIGHUP));
    ASSERT_TRUE(wait_for_restart(before));
    EXPECT_TRUE(app_dev.connected);
    std::uint32_t version = 0;
    EXPECT_TRUE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}) &&
                ReadReplyWord(handle, version, app_dev.dev_code))
        << "the handle of the new arrival does not answer";
  }

  stop_board(board);
  EXPECT_EQ(operations.back(), doRemove);
  EXPECT_FALSE(app_dev.connected);
  EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
}

// The handle stays open across the removal (the watcher's event not yet handled): the exchange
// that follows must fail at once, not wait for the kernel's request timeout or crash.
TEST_F(RealPath, Removal_WithTheHandleStillOpen_FailsTheExchangeCleanly) {
  follow = false;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool during_exchange;  // the board vanishes while the exchange runs
  };
  const Case cases[] = {
      {"RemovedBetweenExchanges", {}, false},
      // Slow answers, so that the kill lands inside a transfer.
      {"VanishedDuringATransfer", {"--transfer-delay-us", kSlowTransferUs}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeProcess& board = start_board(c.args);
    IdentifyBoard(handle, doInsert);
    ASSERT_TRUE(app_dev.connected);

    std::jthread killer;
    if (c.during_exchange) {
      killer = std::jthread([&board] {
        std::this_thread::sleep_for(kKillDuringTransfer);
        board.signal(SIGKILL);
      });
    } else {
      stop_board(board);
    }
    const auto start = Clock::now();
    PollResult seen = Poll(handle);
    const auto elapsed = Clock::now() - start;
    if (killer.joinable())
      killer.join();
    EXPECT_LT(elapsed, kKernelRequestTimeout) << "an exchange waited for the kernel's timeout";
    if (!c.during_exchange) {
      EXPECT_FALSE(seen.outputs || seen.inputs1 || seen.inputs2 || seen.state);
    }
    EXPECT_FALSE(SendCommand(handle, {CMD_GET_VERSION, 0, 0}));
    std::uint32_t word = 0;
    EXPECT_FALSE(ReadReplyWord(handle, word, app_dev.dev_code));
    std::printf("%s: exchange ended after %.1f ms\n", c.name, Milliseconds(elapsed).count());

    if (c.during_exchange) {
      board.stop();
      EXPECT_TRUE(wait_for_operations(operations.size() + 1)) << "no removal";
    }
    IdentifyBoard(handle, doRemove);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
  }
}

TEST_F(RealPath, PollExchange_ReadsTheBoard_AndTimesTheRoundTrip) {
  start_board({});
  ASSERT_TRUE(app_dev.connected);
  app_dev.fw_version = 0;
  const PollResult seen = Poll(handle);
  EXPECT_EQ(app_dev.fw_version, BoardEmulator::kDefaultAppVersion);
  EXPECT_EQ(seen.outputs, 0u);
  // Inputs are active-low: with every output off all of them read 1.
  EXPECT_EQ(seen.inputs1, INPUT1_ALL);
  EXPECT_EQ(seen.inputs2, INPUT2_ALL);
  EXPECT_EQ(seen.state, 0);

  const auto round_trip_ok = [this] {
    std::uint32_t version = 0;
    return SendCommand(handle, {CMD_GET_VERSION, 0, 0}) &&
           ReadReplyWord(handle, version, app_dev.dev_code);
  };
  // Without hardware acceleration the guest translates code on its first run: warm up first.
  for (int i = 0; i < kWarmUpRoundTrips; ++i)
    round_trip_ok();
  auto start = Clock::now();
  int answered = 0;
  for (int i = 0; i < kRoundTrips; ++i) {
    if (round_trip_ok())
      ++answered;
  }
  const double round_trip = Milliseconds(Clock::now() - start).count() / kRoundTrips;
  EXPECT_EQ(answered, kRoundTrips);
  start = Clock::now();
  for (int i = 0; i < kPolls; ++i)
    Poll(handle);
  const double poll = Milliseconds(Clock::now() - start).count() / kPolls;

  char text[160];
  std::snprintf(text, sizeof text,
                "exchange round trip (command set + reply get) through uhid: %.3f ms", round_trip);
  PrintFigure(text);
  std::snprintf(text, sizeof text,
                "one poll (application exchange, 10 transfers): %.3f ms, %.2f%% of the poll period",
                poll, 100.0 * poll / Milliseconds(kPollPeriod).count());
  PrintFigure(text);
}

TEST_F(RealPath, SwitchToTestMode_OutputsFollowCommands_AndBack) {
  start_board({});
  ASSERT_TRUE(app_dev.connected);
  SwitchBoardMode(handle, true);
  PollResult seen = Poll(handle);
  ASSERT_TRUE(seen.state);
  EXPECT_EQ(*seen.state & kTestModeStateBits, kTestModeStateBits);

  constexpr int kOutput = 3;
  SwitchOutput(handle, kOutput, true);
  EXPECT_EQ(Poll(handle).outputs, OUTPUT_BITS[kOutput]);

  SwitchBoardMode(handle, false);
  seen = Poll(handle);
  EXPECT_EQ(seen.state, 0);
  EXPECT_EQ(seen.outputs, 0u);
}

// The window's test panel, grid and timers, as the sequencer sees them.
struct FakePanel final : HeadlessTestPanel {
  bool whole_plan() const override { return true; }
  bool repeat() const override { return false; }
  int selected_row() const override { return 1; }
  void show_counters(int t, int e) override {
    total = t;
    errors = e;
  }
  void show_verdict(int row, bool passed) override {
    verdicts[row] = passed ? "ПРОЙДЕН" : "ОШИБКА";
  }

  int total = 0;
  int errors = 0;
  std::map<int, std::string> verdicts;
};

std::vector<int> StepsReadingGroup1() {
  std::vector<int> steps;
  for (std::size_t i = 0; i < TEST_PLAN.size(); ++i) {
    if (TEST_PLAN[i].input1_mask != 0)
      steps.push_back(static_cast<int>(i) + 1);
  }
  return steps;
}

TEST_F(RealPath, SelfTest_WholePlan_VerdictsFollowTheHarness) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> failing;
  };
  const Case cases[] = {
      {"IntactHarness", {}, {}},
      {"BrokenLine",
       {"--break-line", std::to_string(kBrokenLine)},
       LoopbackHarness::steps_using_line(kBrokenLine)},
      {"ShortedInput", {"--short-input", kShortedInput}, StepsReadingGroup1()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeProcess& board = start_board(c.args);
    ASSERT_TRUE(app_dev.connected);
    SwitchBoardMode(handle, true);

    FakePanel panel;
    TestSequencer sequencer(panel);
    const auto start = Clock::now();
    sequencer.start(handle);
    int ticks = 0;
    while (sequencer.running() && ticks++ < kSequencerTickLimit)
      sequencer.tick(handle);
    const double run = Milliseconds(Clock::now() - start).count();

    const std::set<int> failing(c.failing.begin(), c.failing.end());
    std::map<int, std::string> expected;
    for (int row = 1; row <= static_cast<int>(kTestStepCount); ++row) {
      expected[row] = failing.contains(row) ? "ОШИБКА" : "ПРОЙДЕН";
    }
    EXPECT_FALSE(sequencer.running());
    EXPECT_EQ(panel.verdicts, expected);
    EXPECT_EQ(panel.total, static_cast<int>(kTestStepCount));
    EXPECT_EQ(panel.errors, static_cast<int>(failing.size()));
    char text[120];
    std::snprintf(text, sizeof text, "whole self-test (%s): %d ticks in %.0f ms", c.name, ticks,
                  run);
    if (c.failing.empty()) {
      PrintFigure(text);
    } else {
      std::printf("%s\n", text);
    }
    stop_board(board);
  }
}

struct HidDeviceCloser {
  void operator()(hid_device* device) const { hid_close(device); }
};

// The upload's feature reports sent straight through hidapi: the header, then the image in
// 64-byte reports. Returns the number of reports accepted before the first refusal.
std::size_t RawUpload(hid_device* device, std::span<const std::uint8_t> image) {
  FeatureReport report{};
  report[kMarkerOffset] = kCommandMarker;
  report[kCmdOffset] = CMD_BEGIN_UPDATE;
  const auto size = static_cast<std::uint32_t>(image.size());
  PutLe32(&report[kArg1Offset], size);
  PutLe32(&report[kArg2Offset], size >> 16);
  std::size_t sent = 0;
  if (hid_send_feature_report(device, report.data(), report.size()) != kFeatureReportSize) {
    return sent;
  }
  ++sent;
  while (!image.empty()) {
    const std::size_t n = std::min(image.size(), kReportDataSize);
    std::fill(report.begin() + kDataOffset, report.end(), 0);
    std::memcpy(&report[kDataOffset], image.data(), n);
    if (hid_send_feature_report(device, report.data(), report.size()) != kFeatureReportSize) {
      return sent;
    }
    ++sent;
    image = image.subspan(n);
  }
  return sent;
}

// The embedded image into the bootloader, by the program's upload and, for comparison, by a
// plain hidapi loop of the same reports, in alternating order; after each the board must come
// back, through the watcher, as the application with the image's version.
TEST_F(RealPath, Upload_EmbeddedImage_BoardComesBackAsTheNewApplication) {
  BridgeProcess& board = start_board({"--firmware", "bootloader"});
  ASSERT_TRUE(boot_dev.connected);
  ExchangeBootloader(handle, boot_dev);
  EXPECT_EQ(boot_dev.boot_version, BoardEmulator::kDefaultBootloaderVersion);
  EXPECT_EQ(boot_dev.fw_version, BoardEmulator::kDefaultAppVersion);

  EmbeddedImageStream embedded;
  ASSERT_TRUE(embedded.is_open());
  std::vector<std::uint8_t> image(embedded.size());
  ASSERT_EQ(embedded.read(image), image.size());
  const std::size_t reports = 1 + (image.size() + kReportDataSize - 1) / kReportDataSize;

  const auto program_upload = [&]() -> std::optional<double> {
    EmbeddedImageStream stream;
    std::vector<int> progress;
    const auto start = Clock::now();
    const bool uploaded =
        UploadFirmware(handle, stream, [&](int position) { progress.push_back(position); });
    const double ms = Milliseconds(Clock::now() - start).count();
    EXPECT_TRUE(uploaded) << "refused after " << progress.size() << " blocks";
    EXPECT_TRUE(std::ranges::is_sorted(progress));
    EXPECT_EQ(progress.empty() ? -1 : progress.back(), kProgressMax);
    return uploaded ? std::optional(ms) : std::nullopt;
  };
  // On a device of its own, as another program would do it.
  const auto raw_upload = [&]() -> std::optional<double> {
    const auto path = board_path();
    if (!path)
      return std::nullopt;
    const std::unique_ptr<hid_device, HidDeviceCloser> device{hid_open_path(path->c_str())};
    if (!device)
      return std::nullopt;
    const auto start = Clock::now();
    const std::size_t accepted = RawUpload(device.get(), image);
    const double ms = Milliseconds(Clock::now() - start).count();
    EXPECT_EQ(accepted, reports);
    return accepted == reports ? std::optional(ms) : std::nullopt;
  };

  double best_upload = std::numeric_limits<double>::infinity();
  double best_raw = best_upload;
  for (int round = 0; round < 2 * kUploadRounds; ++round) {
    const bool raw = round % 4 == 0 || round % 4 == 3;  // raw, program, program, raw, ...
    SCOPED_TRACE(raw ? "raw loop" : "program's upload");
    if (!boot_dev.connected) {
      const std::size_t before = operations.size();
      ASSERT_TRUE(board.signal(SIGUSR1));
      ASSERT_TRUE(wait_for_restart(before)) << "no restart into the bootloader";
      ASSERT_TRUE(boot_dev.connected);
    }
    const std::size_t before = operations.size();
    const auto ms = raw ? raw_upload() : program_upload();
    ASSERT_TRUE(ms);
    std::printf("%s: %.0f ms\n", raw ? "raw loop" : "upload", *ms);
    (raw ? best_raw : best_upload) = std::min(raw ? best_raw : best_upload, *ms);

    ASSERT_TRUE(wait_for_restart(before)) << "no restart after the upload";
    EXPECT_TRUE(app_dev.connected);
    EXPECT_FALSE(boot_dev.connected);
    EXPECT_EQ(app_dev.dev_code, DEVCODE_APP);
    Poll(handle);
    EXPECT_EQ(VersionText(app_dev.fw_version), "1.0.9.");
  }

  char text[200];
  std::snprintf(text, sizeof text,
                "upload of the embedded image (%zu bytes, %zu reports), best of %d: %.0f ms",
                image.size(), reports, kUploadRounds, best_upload);
  PrintFigure(text);
  std::snprintf(text, sizeof text, "raw hidapi loop of the same %zu reports, best of %d: %.0f ms",
                reports, kUploadRounds, best_raw);
  PrintFigure(text);
  std::snprintf(text, sizeof text, "upload / raw loop: %.3f (target <= 1.05)",
                best_upload / best_raw);
  PrintFigure(text);
}

}  // namespace
