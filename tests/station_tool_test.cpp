// tv7r45-cli station as a program: what it refuses before it starts, and a station on an emulated
// board that is flashed, tested, recorded and stopped by a signal.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "cli/simulation.h"
#include "tests/cli_tool_support.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

std::string CarriedImageSha() {
  std::ifstream file(TV7R45_FIRMWARE_IMAGE_PATH, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  return Sha256Hex(bytes);
}

TEST(CliStation, RefusedBeforeAnyBoardIsTouched) {
  const std::string missing_folder = Scratch("no-such-folder") + "/events.jsonl";
  // Events files that are no regular file: a planted link, a FIFO (no reader: the station must
  // not wait for one), a folder, a device.
  const std::string target = Scratch("events-target.jsonl");
  const std::string link = Scratch("events-link.jsonl");
  const std::string fifo = Scratch("events-fifo.jsonl");
  const std::string folder = Scratch("events-folder");
  fs::remove(link);
  fs::remove(fifo);
  std::ofstream(target).put('\n');
  fs::create_symlink(target, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(folder);
  const std::vector<std::string> station = {"--simulate=bootloader", "--no-history", "station"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = station;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const ExitCase cases[] = {
      {"ImageNotOnAllowList",
       {"--simulate", "--no-history", "station", "--allow-image", std::string(64, '0')},
       2,
       "",
       "is not on --allow-image"},
      {"SlotWithoutPort", {"--simulate", "station", "--slot", "A"}, 2, "", "NAME=PORT"},
      {"WearAfterOne", {"--simulate", "station", "--wear-after", "1"}, 2, "", "--wear-after"},
      {"IdsFromNowhere", {"--simulate", "station", "--dut-id-from", "air"}, 2, "", "dut-id-from"},
      {"EventsAndJsonBothOnStdout",
       {"--simulate", "--json", "-", "station", "--events", "-"},
       2,
       "",
       "cannot both write to standard output"},
      {"EventsFileInMissingFolder",
       {"--simulate", "--no-history", "station", "--events", missing_folder},
       2,
       "",
       "cannot open the events file"},
      {"EventsFileALink", with({"--events", link}), 2, "", "is a symbolic link"},
      {"EventsFileAFifo", with({"--events", fifo}), 2, "", "not a regular file"},
      {"EventsFileAFolder", with({"--events", folder}), 2, "", "is a folder"},
      {"EventsFileADevice", with({"--events", "/dev/null"}), 2, "", "not a regular file"},
      {"TwoSlotsOneName", with({"--slot", "A=sim-usb-1", "--slot", "A=sim-usb-2"}), 2, "",
       "--slot names two slots A (at sim-usb-1 and sim-usb-2)"},
      {"TwoNamesOnePort", with({"--slot", "A=sim-usb-1", "--slot", "B=sim-usb-1"}), 2, "",
       "--slot gives the port sim-usb-1 two names, A and B"},
      {"ExpectedVersionTheCarriedImageCannotGive", with({"--expect-version", "1.0.7"}), 2, "",
       "--expect-version 1.0.7: the carried image gives 1.0.9"},
      {"ScanExpiryZero", with({"--scan-expiry", "0"}), 2, "", "--scan-expiry"},
      {"LanguageUnknown", with({"--language", "de"}), 2, "", "--language"},
  };
  for (const ExitCase& c : cases) {
    const ProgramRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.in_err), std::string::npos) << c.name << "\n" << run.err;
    // Refused before a board was touched: not a single event of a slot.
    EXPECT_EQ(run.err.find("arrival"), std::string::npos) << c.name << "\n" << run.err;
  }
  // The link's target is as it was: nothing was followed.
  EXPECT_EQ(fs::file_size(target), 1u);
}

// Events that cannot be written stop the station: the reader would take silence for a quiet
// line. That ends it as a lost output does, saying why, never as a stop that was asked for. (A
// file that may grow no more than a few lines stands for a full disk.)
TEST(CliStation, EventsThatCannotBeWritten_StopItWithWhy) {
  const std::string events = Scratch("events-full.jsonl");
  fs::remove(events);
  constexpr rlim_t kFewLines = 256;
  rlimit found{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &found), 0);
  // The program inherits the limit, and the signal that a write past it would send ignored: it
  // gets EFBIG instead, as from a full disk.
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = found;
  small.rlim_cur = kFewLines;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProgramRun run =
      Cli({"--simulate=bootloader", "--no-history", "station", "--events", events});
  ::setrlimit(RLIMIT_FSIZE, &found);
  std::signal(SIGXFSZ, ignored);
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_NE(run.err.find("cannot write the events file " + events), std::string::npos) << run.err;
}

// A bootloader board at its port: flashed with the carried image (on the allow list), verified,
// tested and judged; the runs recorded with the unit's serial as its id; SIGTERM ends the station
// with 0, every event line parsed on its own.
TEST(CliStation, BootloaderBoard_FlashedTestedRecorded_StoppedBySignal) {
  const std::string store = Scratch("station.sqlite");
  fs::remove(store);
  const std::string state_file = Scratch("station_state.json");
  const ScopedEnv state(kSimulateStateFileVariable, state_file.c_str());
  const SignalWhen stop{"\"event\":\"verdict\"", SIGTERM};
  const ProgramRun run =
      Cli({"--simulate=bootloader", "--history", store, "station", "--slot", "A=sim-usb-1",
           "--dut-id-from", "serial", "--operator", "Иванова", "--settle", "0", "--allow-image",
           "00," + CarriedImageSha(), "--events", "-"},
          &stop);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> events;
  for (std::string line; std::getline(lines, line);)
    events.push_back(nlohmann::json::parse(line));
  std::vector<std::string> names;
  for (const auto& event : events) {
    EXPECT_EQ(event["slot"], "A") << event.dump();
    if (names.empty() || names.back() != event["event"])
      names.push_back(event["event"]);
    if (event["event"] == "verdict") {
      EXPECT_EQ(event["verdict"], "ГОДЕН");
      EXPECT_EQ(event["dut_id"], "EMU1000");
    }
  }
  const std::vector<std::string> expected{"slot_ready",   "arrival", "id_taken", "flash_progress",
                                          "flash_result", "step",    "verdict",  "stopped"};
  EXPECT_EQ(names, expected) << run.out;
  // The table is not drawn where there is no terminal: plain lines on standard error.
  EXPECT_NE(run.err.find("A  EMU1000  ГОДЕН"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("A  EMU1000  шаг 23 ПРОЙДЕН"), std::string::npos) << run.err;

  const ProgramRun runs = Cli({"history", "--history", store, "--json"});
  ASSERT_EQ(runs.exit_code, 0) << runs.err;
  const auto recorded = nlohmann::json::parse(runs.out)["runs"];
  ASSERT_EQ(recorded.size(), 1u) << runs.out;
  EXPECT_EQ(recorded[0]["dut_id"], "EMU1000");
  EXPECT_EQ(recorded[0]["result"], "pass");
  const ProgramRun flashes = Cli({"history", "--history", store, "--flashes", "--json"});
  ASSERT_EQ(flashes.exit_code, 0) << flashes.err;
  EXPECT_EQ(nlohmann::json::parse(flashes.out)["flashes"].size(), 1u) << flashes.out;

  std::ifstream state_in(state_file);
  const auto boards = nlohmann::json::parse(state_in);
  EXPECT_EQ(boards[0]["mode"], "work");
  EXPECT_EQ(boards[0]["outputs"], "0x00000000");
}

// The screen speaks English on request; the events, for programs, stay as they are.
TEST(CliStation, EnglishScreen_EventsUnchanged) {
  const SignalWhen stop{"\"event\":\"verdict\"", SIGTERM};
  const ProgramRun run =
      Cli({"--simulate=bootloader", "--no-history", "station", "--slot", "A=sim-usb-1",
           "--dut-id-from", "serial", "--settle", "0", "--language", "en", "--events", "-"},
          &stop);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("A  EMU1000  PASS"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("A  EMU1000  step 23 passed"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("\"verdict\":\"ГОДЕН\""), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("ГОДЕН"), std::string::npos) << run.err;
}

}  // namespace
