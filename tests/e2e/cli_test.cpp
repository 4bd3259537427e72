// tv7r45-cli on the real HID path inside the guest: boards that the kernel presents through
// uhid, hidapi's hidraw backend, the udev daemon, and the lock that keeps the window and the
// command line off each other's board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bridge_process.h"
#include "tests/support/run_program.h"

namespace {

using namespace std::chrono_literals;

// The account of a user who may not open the board's node (no seat: the udev rule gives none).
constexpr int kNobody = 65534;
// A limit, not a measure: the wait ends as soon as the list is as expected.
constexpr auto kAppearWait = 60s;

ProgramRun Cli(std::vector<std::string> args, int user = -1) {
  args.insert(args.begin(), "--no-history");
  return RunProgram(SiblingProgram("tv7r45-cli"), args, nullptr, std::chrono::seconds(120), user);
}

// Waits until `list` shows `count` boards whose lines all contain `word`.
bool WaitForList(std::size_t count, const std::string& word = "") {
  const auto deadline = std::chrono::steady_clock::now() + kAppearWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const ProgramRun run = Cli({"list", "--json"});
    if (run.exit_code == 0) {
      const auto boards = nlohmann::json::parse(run.out, nullptr, false);
      if (!boards.is_discarded() && boards.size() == count &&
          (word.empty() || run.err.find(word) != std::string::npos))
        return true;
    }
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

TEST(Cli, TwoBoardsAndADecoy_ListedTestedAtOnce) {
  BridgeProcess a({"--serial", "E2E-A"});
  BridgeProcess b({"--serial", "E2E-B", "--firmware", "app-old"});
  BridgeProcess decoy({"--product-id", "0x6201", "--name", "decoy"});
  ASSERT_TRUE(a.running() && b.running() && decoy.running());
  ASSERT_TRUE(WaitForList(2)) << "the two boards never listed";

  ProgramRun run = Cli({"list", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto boards = nlohmann::json::parse(run.out);
  ASSERT_EQ(boards.size(), 2u) << run.out << "\nthe decoy is not the board";
  std::set<std::string> seen;
  for (const auto& board : boards) {
    seen.insert(std::string(board["serial"]) + " " + std::string(board["firmware"]));
    EXPECT_EQ(board["app_version"], "1.0.7");
    EXPECT_TRUE(std::string(board["path"]).starts_with("/dev/hidraw"));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"E2E-A application", "E2E-B application-unmarked"}));

  run = Cli({"test"});
  EXPECT_EQ(run.exit_code, 3) << "two boards and no --device: never guess";

  const auto started = std::chrono::steady_clock::now();
  run = Cli({"test", "--all", "--json"});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto reports = nlohmann::json::parse(run.out);
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& report : reports) {
    EXPECT_EQ(report["result"], "pass");
    EXPECT_EQ(report["steps"].size(), 23u);
  }
  std::printf("e2e figure: tv7r45-cli test --all on 2 kernel boards: %.0f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
}

TEST(Cli, FlashThroughTheRealRestart_Verified) {
  BridgeProcess board({"--firmware", "bootloader", "--serial", "E2E-F"});
  ASSERT_TRUE(board.running());
  ASSERT_TRUE(WaitForList(1, "bootloader"));
  const auto started = std::chrono::steady_clock::now();
  const ProgramRun run = Cli({"flash"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("runs 1.0.9"), std::string::npos) << run.out;
  std::printf("e2e figure: tv7r45-cli flash of the carried image through the kernel: %.0f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
}

TEST(Cli, RemovalMidFlash_Exit5_SecondFlashVerified) {
  auto board = std::make_unique<BridgeProcess>(std::vector<std::string>{
      "--firmware", "bootloader", "--serial", "E2E-R", "--transfer-delay-us", "2000"});
  ASSERT_TRUE(board->running());
  ASSERT_TRUE(WaitForList(1, "bootloader"));
  std::thread pull([&board] {
    std::this_thread::sleep_for(1500ms);
    board->stop();
  });
  ProgramRun run = Cli({"flash"});
  pull.join();
  EXPECT_EQ(run.exit_code, 5) << run.out << run.err;
  EXPECT_NE(run.err.find("stopped at"), std::string::npos) << run.err;

  // An image cut short leaves the board in its bootloader.
  board = std::make_unique<BridgeProcess>(
      std::vector<std::string>{"--firmware", "bootloader", "--serial", "E2E-R"});
  ASSERT_TRUE(WaitForList(1, "bootloader"));
  run = Cli({"flash"});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("runs 1.0.9"), std::string::npos) << run.out;
}

TEST(Cli, UserWithoutAccess_Exit4WithTheUdevHint) {
  BridgeProcess board({});
  ASSERT_TRUE(board.running());
  ASSERT_TRUE(WaitForList(1));
  const ProgramRun run = Cli({"info"}, kNobody);
  EXPECT_EQ(run.exit_code, 4) << run.out << run.err;
  EXPECT_NE(run.err.find("60-tv7r45.rules"), std::string::npos) << run.err;
}

TEST(Cli, WindowHoldsTheBoard_Exit7NamingIt_FreeOnceTheWindowCloses) {
  BridgeProcess board({});
  ASSERT_TRUE(board.running());
  ASSERT_TRUE(WaitForList(1));
  auto window =
      std::make_unique<BackgroundProgram>(SiblingProgram("tv7r45"), std::vector<std::string>{});
  ASSERT_TRUE(window->running());
  ASSERT_TRUE(WaitForList(1, "in use by tv7r45")) << "the window never took the board";

  ProgramRun run = Cli({"test"});
  EXPECT_EQ(run.exit_code, 7) << run.err;
  EXPECT_NE(run.err.find("is in use by tv7r45 (pid " + std::to_string(window->pid()) + ")"),
            std::string::npos)
      << run.err;

  window.reset();  // closed
  run = Cli({"test", "--settle", "0"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

// The application the bridge's boards run (the emulator's), older than the carried image: a
// station expecting it tests them rather than judging them wrong firmware.
constexpr const char* kBridgeAppVersion = "1.0.7";

// Lines of the station's events file so far, parsed (a line still being written is left out).
std::vector<nlohmann::json> StationEvents(const std::string& path) {
  std::vector<nlohmann::json> events;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_discarded())
      events.push_back(std::move(event));
  }
  return events;
}

// Waits until the events file holds `count` verdicts.
bool WaitForVerdicts(const std::string& path, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kAppearWait;
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t verdicts = 0;
    for (const auto& event : StationEvents(path))
      verdicts += event["event"] == "verdict" ? 1 : 0;
    if (verdicts >= count)
      return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// Two boards on the kernel's HID path, plugged into a station in turn: each is judged in its own
// slot (a uhid board has no USB port: its slot is its serial) and recorded with its serial.
TEST(Cli, StationTwoBoardsInTurn_TwoRecordsWithTheirSlotsAndSerials) {
  const std::string folder = ::testing::TempDir() + "station-e2e-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string events = folder + "/events.jsonl";
  const std::string store = folder + "/history.sqlite";
  // The station tests application boards of the bridge's version, so it must be given an image
  // of that version for the bootloader boards it would flash; none arrives here, and a stand-in
  // file serves.
  const std::string image = folder + "/application-" + kBridgeAppVersion + ".bin";
  std::ofstream(image, std::ios::binary) << std::string(1024, '\xff');
  // The boards are plugged in turn beside the station; it is stopped once the second is judged.
  std::thread plugging([&] {
    {
      BridgeProcess a({"--serial", "E2E-SA"});
      if (!a.running() || !WaitForVerdicts(events, 1))
        return;
    }
    BridgeProcess b({"--serial", "E2E-SB"});
    if (b.running())
      WaitForVerdicts(events, 2);
  });
  SignalWhen second_judged("E2E-SB  E2E-SB  ГОДЕН", SIGTERM);
  const ProgramRun station =
      RunProgram(SiblingProgram("tv7r45-cli"),
                 {"--history", store, "station", "--dut-id-from", "serial", "--station", "guest",
                  "--events", events, "--image", image, "--expect-version", kBridgeAppVersion},
                 &second_judged, 120s);
  plugging.join();
  EXPECT_EQ(station.exit_code, 0) << station.out << station.err;
  std::set<std::string> judged;
  for (const auto& event : StationEvents(events)) {
    if (event["event"] == "verdict")
      judged.insert(std::string(event["slot"]) + " " + std::string(event["dut_id"]) + " " +
                    std::string(event["verdict"]));
  }
  EXPECT_EQ(judged, (std::set<std::string>{"E2E-SA E2E-SA ГОДЕН", "E2E-SB E2E-SB ГОДЕН"}));

  const ProgramRun run =
      RunProgram(SiblingProgram("tv7r45-cli"), {"history", "--history", store, "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::set<std::string> recorded;
  const nlohmann::json listing = nlohmann::json::parse(run.out);
  for (const auto& kept : listing["runs"])
    recorded.insert(std::string(kept["usb_serial"]) + " " + std::string(kept["result"]));
  EXPECT_EQ(recorded, (std::set<std::string>{"E2E-SA pass", "E2E-SB pass"}))
      << "the station said:\n"
      << station.out << station.err;
}

}  // namespace
