// tv7r45-cli station playing an emulated shift through the real program: units arrive and leave
// two slots, a worn harness raises the warning live, a bootloader board is flashed and a failed
// unit is retested; the station ends by itself when the shift is over. And the config as the
// program says it and refuses it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli_tool_support.h"

namespace {

namespace fs = std::filesystem;

std::string WriteScratch(const std::string& name, const std::string& text) {
  const std::string path = Scratch(name);
  std::ofstream(path, std::ios::trunc) << text;
  return path;
}

std::vector<nlohmann::json> EventLines(const std::string& path) {
  std::vector<nlohmann::json> events;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    events.push_back(nlohmann::json::parse(line));
  return events;
}

// The events of one kind, in order.
std::vector<nlohmann::json> Named(const std::vector<nlohmann::json>& events, const char* name) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& event : events) {
    if (event["event"] == name)
      found.push_back(event);
  }
  return found;
}

constexpr char kShift[] = R"(
[[slot]]
port = "sim-usb-1"
harness = ["dead:5"]

[[slot]]
port = "sim-usb-2"

[[unit]]
slot = "sim-usb-1"
serial = "SN-A1"

[[unit]]
slot = "sim-usb-1"
serial = "SN-A2"

[[unit]]
slot = "sim-usb-2"
serial = "SN-B1"
kind = "bootloader"

[[unit]]
slot = "sim-usb-2"
serial = "SN-A1"
pause = 0.3
)";

TEST(CliStationShift, TwoSlots_WearLiveFlashAndRetest_EndsByItself) {
  const std::string store = Scratch("shift.sqlite");
  const std::string events_file = Scratch("shift_events.jsonl");
  fs::remove(store);
  fs::remove(events_file);
  const std::string scenario = WriteScratch("shift.toml", kShift);
  const ProgramRun run = Cli({"--simulate-scenario", scenario, "--history", store, "station",
                              "--slot", "A=sim-usb-1", "--dut-id-from", "serial", "--wear-after",
                              "2", "--settle", "0", "--events", events_file});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<nlohmann::json> events = EventLines(events_file);

  const auto verdicts = Named(events, "verdict");
  ASSERT_EQ(verdicts.size(), 4U) << run.out;
  std::vector<std::string> judged;
  for (const nlohmann::json& verdict : verdicts)
    judged.push_back(verdict["slot"].get<std::string>() + " " +
                     verdict["dut_id"].get<std::string>() + " " +
                     verdict["verdict"].get<std::string>());
  std::sort(judged.begin(), judged.end());
  EXPECT_EQ(judged, (std::vector<std::string>{"A SN-A1 БРАК", "A SN-A2 БРАК",
                                              "sim-usb-2 SN-A1 ГОДЕН", "sim-usb-2 SN-B1 ГОДЕН"}));

  // The worn fixture warned on its second unit, while the shift ran.
  const auto wear = Named(events, "wear");
  ASSERT_EQ(wear.size(), 1U);
  EXPECT_EQ(wear[0]["slot"], "A");
  EXPECT_EQ(wear[0]["dut_id"], "SN-A2");

  const auto flashed = Named(events, "flash_result");
  ASSERT_EQ(flashed.size(), 1U);
  EXPECT_EQ(flashed[0]["dut_id"], "SN-B1");
  EXPECT_EQ(flashed[0]["verified"], true);

  const auto retests = Named(events, "retest");
  ASSERT_EQ(retests.size(), 1U);
  EXPECT_EQ(retests[0]["dut_id"], "SN-A1");
  EXPECT_EQ(retests[0]["attempt"], 2);
  EXPECT_EQ(retests[0]["last_result"], "fail");

  // Every unit left its slot and the station saw it go.
  EXPECT_EQ(Named(events, "removal").size(), 4U);
}

TEST(CliStationShift, ScenarioRefused_Exit2NamingLineAndKey) {
  const std::string bad = WriteScratch("bad_shift.toml", std::string(kShift) + "colour = 1\n");
  const ExitCase cases[] = {
      {"BadKey",
       {"--simulate-scenario", bad, "--no-history", "station"},
       2,
       "",
       "bad_shift.toml:26: [[unit]] colour: unknown key"},
      {"Missing",
       {"--simulate-scenario", Scratch("none.toml"), "--no-history", "station"},
       2,
       "",
       "does not exist"},
      {"NotForTest", {"--simulate-scenario", bad, "test"}, 2, "", "for the station"},
      {"WithSimulate", {"--simulate", "--simulate-scenario", bad, "station"}, 2, "", "--simulate"},
  };
  for (const ExitCase& c : cases) {
    const ProgramRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.in_err), std::string::npos) << c.name << "\n" << run.err;
  }
}

TEST(CliStationConfig, CheckConfig_PrintsAndEndsWithoutTouchingABoard) {
  const std::string config =
      WriteScratch("check.toml", "wear-after = 5\nno-history = true\n[slots]\nA = \"sim-usb-1\"\n");
  const ProgramRun ok =
      Cli({"--simulate", "station", "--config", config, "--check-config", "--settle", "3"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("(file, line 1)"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("A=sim-usb-1"), std::string::npos) << ok.out;
  EXPECT_EQ(ok.out.find("arrival"), std::string::npos) << ok.out;

  const std::string bad = WriteScratch("bad.toml", "wear-after = 5\nslot = 3\n");
  const ProgramRun refused = Cli({"--simulate", "station", "--config", bad, "--check-config"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("bad.toml:2: slot: must be a string"), std::string::npos)
      << refused.err;
}

}  // namespace
