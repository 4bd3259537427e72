// tv7r45-cli: its arguments, and every exit code reached through the real program against the
// emulated boards; its reports read back by their own libraries.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_options.h"
#include "cli_tool_support.h"
#include "emulated_hid_platform.h"
#include "self_test.h"
#include "stop_request.h"

namespace {

// ---- Arguments ----------------------------------------------------------------------------------

struct ArgsCase {
  const char* name;
  std::vector<const char*> args;
  std::optional<int> exit_code;  // set: the program ends at once with it
  Subcommand command = Subcommand::List;
  const char* device = "";
  const char* json = nullptr;  // expected --json target, nullptr: none
  int boards = 0;              // emulated boards asked for
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
  *os << c.name;
}

class CliArgsTest : public ::testing::TestWithParam<ArgsCase> {};

// clang-format off
const ArgsCase kArgsCases[] = {
  {"NoSubcommand_Usage", {}, 2},
  {"UnknownSubcommand_Usage", {"frobnicate"}, 2},
  {"Help", {"--help"}, 0},
  {"Version", {"--version"}, 0},
  {"List", {"list"}, {}, Subcommand::List},
  {"GlobalOptionsBeforeSubcommand", {"--device", "/dev/hidraw3", "--json", "info"}, {},
   Subcommand::Info, "/dev/hidraw3", "-"},
  {"GlobalOptionsAfterSubcommand", {"info", "--device", "/dev/hidraw3", "--json", "out.json"}, {},
   Subcommand::Info, "/dev/hidraw3", "out.json"},
  {"JsonDashIsStandardOutput", {"read", "--json", "-"}, {}, Subcommand::Read, "", "-"},
  {"SimulateDefaultsToOneApplication", {"--simulate", "list"}, {}, Subcommand::List, "", nullptr, 1},
  {"SimulateKindsInOrder", {"list", "--simulate=app,app-old,bootloader"}, {}, Subcommand::List,
   "", nullptr, 3},
  {"SimulateUnknownKind_Usage", {"--simulate=toaster", "list"}, 2},
  {"TestOptions", {"test", "--step", "5", "--repeat", "3", "--settle", "0", "--dut-id", "U-1"},
   {}, Subcommand::Test},
  {"StepOutsidePlan_Usage", {"test", "--step", "24"}, 2},
  {"StepZero_Usage", {"test", "--step", "0"}, 2},
  {"NegativeSettle_Usage", {"test", "--settle", "-1"}, 2},
  {"RepeatZero_Usage", {"test", "--repeat", "0"}, 2},
  {"TestOptionOnAnotherCommand_Usage", {"list", "--step", "3"}, 2},
  {"OutNeedsState_Usage", {"out", "5"}, 2},
  {"OutOfRangeOutput_Usage", {"out", "27", "on"}, 2},
  {"OutputZero_Usage", {"out", "0", "on"}, 2},
  {"OutOn", {"out", "26", "on"}, {}, Subcommand::Out},
  {"ModeBadWord_Usage", {"mode", "maybe"}, 2},
  {"ModeTest", {"mode", "test"}, {}, Subcommand::Mode},
  {"FlashWait", {"flash", "--wait", "10", "--expect-version", "1.0.9"}, {}, Subcommand::Flash},
  {"WatchJson", {"watch", "--json"}, {}, Subcommand::Watch, "", "-"},
};
// clang-format on

TEST_P(CliArgsTest, Parses) {
  const ArgsCase& c = GetParam();
  std::vector<const char*> argv{"tv7r45-cli"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::ostringstream out, err;
  const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  EXPECT_EQ(o.exit_code, c.exit_code) << err.str();
  if (c.exit_code) {
    EXPECT_EQ(*c.exit_code == 0 ? err.str() : out.str(), "") << "the other stream stays quiet";
    return;
  }
  // Below: a parsed command line.
  EXPECT_EQ(o.command, c.command);
  EXPECT_EQ(o.device, c.device);
  EXPECT_EQ(o.json.value_or("(none)"), c.json != nullptr ? c.json : "(none)");
  EXPECT_EQ(static_cast<int>(o.simulate.size()), c.boards);
}

INSTANTIATE_TEST_SUITE_P(Table, CliArgsTest, ::testing::ValuesIn(kArgsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliArgs, TestValuesReachTheOptions) {
  const char* argv[] = {"tv7r45-cli", "test",     "--step", "5",     "--repeat", "3",    "--settle",
                        "0",          "--dut-id", "U-1",    "--all", "--junit",  "j.xml"};
  std::ostringstream out, err;
  const CliOptions o = ParseCliOptions(std::size(argv), argv, out, err);
  ASSERT_FALSE(o.exit_code);
  EXPECT_EQ(o.step, 5);
  EXPECT_EQ(o.repeat, 3);
  EXPECT_EQ(o.settle_ms, 0);
  EXPECT_EQ(o.dut_id, "U-1");
  EXPECT_TRUE(o.all);
  EXPECT_EQ(o.junit, "j.xml");
}

// ---- The program --------------------------------------------------------------------------------

// The cases that read alike on every platform; each platform's file adds its own.
// clang-format off
const ExitCase kExitCases[] = {
  {"ListPassesOverTheForeignDevice", {"--simulate=app,bootloader", "list"}, 0,
   "sim:/board1  bootloader  app 1.0.7  boot 1.0.2", ""},
  {"CleanTestPasses", {"--simulate", "test", "--settle", "0"}, 0,
   "summary  23 checks, 0 errors: pass", ""},
  {"BrokenWireFailsTheTest", {"--simulate", "--simulate-fault", "break:13:2.4", "test",
   "--settle", "0"}, 1, "step 13/23  X3:B18(3) -> X1:B30/X1:A30(12)+X1:A18(4)+X4:A32(1)  ОШИБКА", ""},
  {"BadFaultSpec_Usage", {"--simulate", "--simulate-fault", "break:13:1.0", "list"}, 2, "",
   "step 13 has no wire to input 1.0"},
  {"ImageIsADirectory_Usage", {"--simulate=bootloader", "flash", "--image", "/", "--expect-version",
   "1.0.9"}, 2, "", "is a directory"},
  {"ImageMissing_Usage", {"--simulate=bootloader", "flash", "--image", "/nonexistent.bin",
   "--expect-version", "1.0.9"}, 2, "", "does not exist"},
  {"ImageWithoutExpectedVersion_Usage", {"--simulate=bootloader", "flash", "--image",
   TV7R45_FIRMWARE_IMAGE_PATH}, 2, "", "--expect-version"},
  {"NoBoard", {"--simulate=app", "--simulate-fault", "unplug:0", "info"}, 3, "", "no TV7R45 board"},
  {"SeveralBoardsWithoutDevice_ListedNotGuessed", {"--simulate=app,app", "test"}, 3, "",
   "2 boards are present; choose one with --device PATH:\n  sim:/board0"},
  {"DeviceChoosesTheBoard", {"--simulate=app,bootloader", "--device", "sim:/board1", "info"}, 0,
   "sim:/board1  bootloader", ""},
  {"UnknownDevice", {"--simulate", "--device", "sim:/board7", "info"}, 3, "", "no board at sim:/board7"},
  {"TestOnTheBootloader", {"--simulate=bootloader", "test"}, 3, "", "runs its bootloader"},
  {"FlashOfAnApplication", {"--simulate", "flash"}, 3, "", "runs its application firmware"},
  {"RefusedModeSwitch", {"--simulate", "--simulate-fault", "refuse:set-mode", "test"}, 5, "",
   "did not switch to test mode"},
  {"RemovedMidTest", {"--simulate", "--simulate-fault", "unplug:60", "test", "--settle", "0"}, 5,
   "step  5/23", "was removed"},
  {"SilentMidTest", {"--simulate", "--simulate-fault", "refuse:port-read", "test", "--settle", "0"},
   5, "", "stopped answering"},
  {"FlashVerified", {"--simulate=bootloader", "flash"}, 0, "verified: sim:/board0 runs 1.0.9", ""},
  {"BootloaderNeverRestarts", {"--simulate=bootloader", "--simulate-fault", "no-restart", "flash",
   "--timeout", "1"}, 6, "", "stayed in its bootloader"},
  {"ComesBackWithAnotherVersion", {"--simulate=bootloader", "--simulate-fault",
   "update-version:1.0.8", "flash"}, 6, "", "came back with version 1.0.8, not 1.0.9"},
  {"UploadCutShort", {"--simulate=bootloader", "--simulate-fault", "unplug:100", "flash"}, 5, "",
   "stopped at"},
  {"HeldByAnotherProgram_Named", {"--simulate", "--simulate-fault", "held", "test"}, 7, "",
   "is in use by tv7r45 (pid "},
  {"OutputInWorkingMode", {"--simulate", "out", "5", "on"}, 5, "", "working mode"},
};
// clang-format on

TEST_P(CliExitCodeTest, ThroughTheProgram) {
  const ExitCase& c = GetParam();
  const ProgramRun run = Cli(c.args);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_NE(run.out.find(c.in_out), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Table, CliExitCodeTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliProgram, EmptyImageFile_RefusedBeforeAnythingIsSent) {
  const std::string empty = Scratch("empty.bin");
  std::ofstream{empty};
  const ProgramRun run =
      Cli({"--simulate=bootloader", "flash", "--image", empty, "--expect-version", "1.0.9"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("is empty"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("sending"), std::string::npos);
}

TEST(CliProgram, FlashWithoutTerminal_PercentLinesThenVerified) {
  const ProgramRun run = Cli({"--simulate=bootloader", "flash"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* line : {"] 10%\n", "] 50%\n", "] 100%\n"})
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
}

TEST(CliProgram, ManualActionsForScripts) {
  ProgramRun run = Cli({"--simulate", "mode", "test"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run = Cli({"--simulate", "read", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto read = nlohmann::json::parse(run.out);
  EXPECT_EQ(read["outputs"], "0x00000000");
  EXPECT_EQ(read["inputs1"], "0x0C1FFFFF");
  EXPECT_EQ(read["inputs2"], "0x000FFFFF");
}

TEST(CliProgram, ReportsReadBackAndTheJUnitFileValidates) {
  const std::string json_file = Scratch("report.json");
  const std::string junit_file = Scratch("report.xml");
  const ProgramRun run =
      Cli({"--simulate=app,app", "--simulate-fault", "break:4:1.7@2", "test", "--all", "--settle",
           "0", "--repeat", "2", "--dut-id", "UNIT 7", "--json", json_file, "--junit", junit_file});
  ASSERT_EQ(run.exit_code, 1) << run.err;

  std::ifstream json_in(json_file);
  const auto report = nlohmann::json::parse(json_in);
  ASSERT_EQ(report.size(), 2u);
  const auto& good = report[0];
  const auto& bad = report[1];
  EXPECT_EQ(good["board"]["path"], "sim:/board0");
  EXPECT_EQ(good["board"]["firmware"], "application");
  EXPECT_EQ(good["board"]["app_version"], "1.0.7");
  EXPECT_EQ(good["board"]["serial"], "EMU1000");
  EXPECT_EQ(good["dut_id"], "UNIT 7");
  EXPECT_EQ(good["settle_ms"], 0);
  EXPECT_EQ(good["result"], "pass");
  EXPECT_EQ(bad["result"], "fail");
  EXPECT_EQ(good["steps"].size(), 46u);
  const auto& step4 = bad["steps"][3];
  EXPECT_EQ(step4["n"], 4);
  EXPECT_EQ(step4["output"], "X2:B12(2)+X5:A10(3)");
  EXPECT_EQ(step4["input"], "X6:A24+X5:B18(7)");
  EXPECT_EQ(step4["result"], "fail");
  EXPECT_EQ(step4["rest"]["inputs1"], "0x0C1FFFFF");
  EXPECT_EQ(step4["active"]["inputs1"], "0x0C1FFFFF") << "input 1.7 stayed quiet";
  EXPECT_FALSE(step4["rest"].contains("inputs2")) << "step 4 reads group 1 only";
  ASSERT_EQ(bad["diagnosis"].size(), 1u);
  EXPECT_EQ(bad["diagnosis"][0]["kind"], "no_signal");
  EXPECT_EQ(bad["diagnosis"][0]["inputs"][0]["pin"], "X5:B18");
  EXPECT_EQ(bad["diagnosis"][0]["steps"], nlohmann::json::array({4}));
  EXPECT_TRUE(good["diagnosis"].empty());
  for (const char* key : {"started", "finished"})
    EXPECT_TRUE(std::string(good[key]).ends_with("Z"));

  const JUnitReport junit = ReadJUnit(junit_file);
  ASSERT_TRUE(junit.loaded);
  EXPECT_EQ(junit.suites, 4) << "2 boards x 2 repetitions";
  EXPECT_EQ(junit.last_tests, 23);
  EXPECT_EQ(junit.last_failures, 1);
  EXPECT_NE(junit.last_failure_message.find("X5:B18"), std::string::npos)
      << "the failure names its finding";
  EXPECT_TRUE(JUnitMeetsSchema(junit_file)) << "the usual JUnit schema";
}

TEST(CliProgram, ReportToAnUnwritablePlace_SaidAndNotASuccess) {
  const ProgramRun run = Cli({"--simulate", "test", "--settle", "0", "--json", "/"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("cannot write /"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("summary"), std::string::npos) << "the verdict is still shown";
}

// The same, looked at on the board itself: the emulator after the run.
TEST(CliSelfTest, StopMidRun_OutputsOffAndWorkingMode) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding{hid};
  const auto id = hid.add_board();
  // Stops while a step's outputs are on: step 3's rest check comes after step 2's verdict.
  RequestStop(false);
  const TestReport report =
      RunSelfTest({hid.path(id), ""}, {std::nullopt, 1, std::chrono::milliseconds(0), ""},
                  [&](const StepRecord& step) {
                    if (step.n == 2)
                      RequestStop();
                  });
  RequestStop(false);
  EXPECT_TRUE(report.interrupted);
  EXPECT_EQ(report.outcome, TestOutcome::Aborted);
  EXPECT_EQ(hid.board(id).outputs(), 0u);
  EXPECT_FALSE(hid.board(id).in_test_mode());
  EXPECT_EQ(hid.open_handle_count(), 0);
}

}  // namespace
