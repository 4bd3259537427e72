// tv7r45-cli on Linux: the cases of its own (udev hint, device nodes), Ctrl-C through a signal,
// the history store, and the JUnit report read back by pugixml and checked by xmllint.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli_tool_support.h"

namespace fs = std::filesystem;

JUnitReport ReadJUnit(const std::string& path) {
  JUnitReport report;
  pugi::xml_document junit;
  if (!junit.load_file(path.c_str()))
    return report;
  report.loaded = true;
  const auto suites = junit.child("testsuites").children("testsuite");
  report.suites = static_cast<int>(std::distance(suites.begin(), suites.end()));
  if (report.suites == 0)
    return report;
  const pugi::xml_node last = *std::next(suites.begin(), report.suites - 1);
  report.last_tests = last.attribute("tests").as_int();
  report.last_failures = last.attribute("failures").as_int();
  const pugi::xml_node failure =
      last.find_child([](pugi::xml_node n) { return n.child("failure") != nullptr; })
          .child("failure");
  report.last_failure_message = failure.attribute("message").value();
  return report;
}

bool JUnitMeetsSchema(const std::string& path) {
  if (!fs::exists("/usr/bin/xmllint"))
    return true;
  const std::string validate =
      "xmllint --noout --schema " TV7R45_JUNIT_XSD " " + path + " 2>/dev/null";
  return std::system(validate.c_str()) == 0;
}

namespace {

// clang-format off
const ExitCase kPosixExitCases[] = {
  {"ImageNotAFile_Usage", {"--simulate=bootloader", "flash", "--image", "/dev/null",
   "--expect-version", "1.0.9"}, 2, "", "is not a regular file"},
  {"AccessDenied_UdevHint", {"--simulate", "--simulate-fault", "denied", "info"}, 4, "",
   "60-tv7r45.rules"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Posix, CliExitCodeTest, ::testing::ValuesIn(kPosixExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliProgram, CtrlCMidTest_BoardLeftInWorkingModeWithOutputsOff) {
  const SignalWhen interrupt{"step  3/23", SIGINT};
  const std::string json_file = Scratch("interrupted.json");
  const ProgramRun run =
      Cli({"--simulate", "test", "--settle", "50", "--json", json_file}, &interrupt);
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_NE(run.out.find("board left in working mode, outputs 0x00000000"), std::string::npos)
      << run.out;
  std::ifstream json_in(json_file);
  const auto report = nlohmann::json::parse(json_in);
  EXPECT_EQ(report[0]["result"], "aborted");
  EXPECT_LT(report[0]["steps"].size(), 23u);
}

// Standard output that takes nothing (/dev/full): said and a usage failure, as a report file
// that cannot be written; the watch ends instead of running on without its lines.
TEST(CliProgram, JsonToAFullStandardOutput_SaidAndExit2) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full here";
  for (const char* command : {"list", "watch"}) {
    SCOPED_TRACE(command);
    const ProgramRun run = RunProgram(
        "/bin/sh",
        {"-c", "exec \"$0\" --simulate \"$1\" --json >/dev/full", TV7R45_CLI_PATH, command});
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("tv7r45-cli: cannot write standard output: "), std::string::npos)
        << run.err;
  }
}

TEST(CliHistory, RunComesBackThroughHistoryJson_AbortedRunMarked) {
  const std::string store = Scratch("history_round_trip.sqlite");
  fs::remove(store);
  const std::string report_file = Scratch("history_round_trip.json");
  ProgramRun run = Cli({"--simulate", "--simulate-fault", "short:2.3", "--history", store, "test",
                        "--settle", "0", "--dut-id", "RT-1", "--json", report_file});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  const SignalWhen interrupt{"step  2/23", SIGINT};
  run = Cli({"--simulate", "--history", store, "test", "--settle", "30", "--dut-id", "RT-2"},
            &interrupt);
  ASSERT_EQ(run.exit_code, 130) << run.err;

  run = Cli({"history", "--history", store, "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto runs = nlohmann::json::parse(run.out);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["dut_id"], "RT-2");
  EXPECT_EQ(runs[0]["result"], "aborted");
  const auto& kept = runs[1];
  std::ifstream report_in(report_file);
  const auto report = nlohmann::json::parse(report_in)[0];
  EXPECT_EQ(kept["dut_id"], "RT-1");
  EXPECT_EQ(kept["result"], report["result"]);
  EXPECT_EQ(kept["board_path"], report["board"]["path"]);
  EXPECT_EQ(kept["usb_serial"], report["board"]["serial"]);
  EXPECT_EQ(kept["app_version"], report["board"]["app_version"]);
  EXPECT_EQ(kept["started"], report["started"]);
  EXPECT_EQ(kept["finished"], report["finished"]);
  EXPECT_EQ(kept["simulated"], true);
  ASSERT_EQ(kept["steps"].size(), report["steps"].size());
  for (std::size_t i = 0; i < kept["steps"].size(); ++i) {
    EXPECT_EQ(kept["steps"][i]["n"], report["steps"][i]["n"]);
    EXPECT_EQ(kept["steps"][i]["result"], report["steps"][i]["result"]);
  }
  ASSERT_EQ(kept["findings"].size(), report["diagnosis"].size());
  EXPECT_EQ(kept["findings"][0]["kind"], report["diagnosis"][0]["kind"]);

  run = Cli({"history", "--history", store, "--result", "fail", "--csv"});
  EXPECT_NE(run.out.find("RT-1"), std::string::npos);
  EXPECT_EQ(run.out.find("RT-2"), std::string::npos);
  run = Cli({"history", "--history", store, "--no-simulated"});
  EXPECT_EQ(run.out.find("RT-1"), std::string::npos) << "both runs were on emulated boards";
}

TEST(CliHistory, UnwritableStore_VerdictShownSaidNotKept_ExitCodeUnchanged) {
  for (const auto& [fault, exit_code] :
       std::vector<std::pair<std::string, int>>{{"", 0}, {"break:1:1.0", 1}}) {
    std::vector<std::string> args{"--simulate", "--history", "/proc/no/history.sqlite",
                                  "test",       "--settle",  "0"};
    if (!fault.empty())
      args.insert(args.begin() + 1, {"--simulate-fault", fault});
    const ProgramRun run = Cli(args);
    EXPECT_EQ(run.exit_code, exit_code) << run.err;
    EXPECT_NE(run.out.find("summary  23 checks"), std::string::npos);
    EXPECT_NE(run.err.find("the record was not kept in the history"), std::string::npos) << run.err;
  }
  const ProgramRun run = Cli({"history", "--history", "/proc/no/history.sqlite"});
  EXPECT_EQ(run.exit_code, 8) << run.err;
}

}  // namespace
