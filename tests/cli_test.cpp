// The program's command line: each option, what it prints where, and the exit status.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "device/firmware_kind.h"

namespace {

constexpr int kUsageError = 2;

struct Case {
  const char* name;
  std::vector<const char*> args;  // after the program name
  std::optional<int> exit_code;
  std::optional<FirmwareKind> simulate;
  std::string screenshot;
  // What the streams must hold: a pattern, or empty for nothing at all.
  const char* out;
  const char* err;
};

// Test output names the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

using enum FirmwareKind;

// clang-format off
// Each row: name, arguments, exit status, emulated firmware, screenshot file;
// then the patterns for standard output and standard error.
const Case kCases[] = {
  {"NoOptions_RealDevices", {}, {}, {}, "",
   "", ""},
  {"Help_UsageOnOut", {"--help"}, 0, {}, "",
   "--simulate \\[=app\\|app-old\\|bootloader\\][\\s\\S]*--screenshot", ""},
  {"ShortHelp", {"-h"}, 0, {}, "",
   "--version", ""},
  {"Version_ProgramAndBuild", {"--version"}, 0, {}, "",
   "^tv7r45 2\\.6 \\(build [^)\\s]+\\)\n$", ""},
  {"Simulate_Application", {"--simulate"}, {}, MarkedApplication, "",
   "", ""},
  {"SimulateApp", {"--simulate=app"}, {}, MarkedApplication, "",
   "", ""},
  {"SimulateAppOld", {"--simulate=app-old"}, {}, UnmarkedApplication, "",
   "", ""},
  {"SimulateBootloader", {"--simulate=bootloader"}, {}, Bootloader, "",
   "", ""},
  {"Screenshot", {"--screenshot", "out.png"}, {}, {}, "out.png",
   "", ""},
  {"ScreenshotEquals", {"--screenshot=a b.png"}, {}, {}, "a b.png",
   "", ""},
  {"SimulateAndScreenshot", {"--simulate=app-old", "--screenshot", "x.png"},
   {}, UnmarkedApplication, "x.png",
   "", ""},
  {"UnknownOption_ErrorAndUsage", {"--frobnicate"}, kUsageError, {}, "",
   "", "^tv7r45: .*frobnicate[\\s\\S]*--simulate"},
  {"UnknownFirmware", {"--simulate=banana"}, kUsageError, {}, "",
   "", "^tv7r45: .*banana"},
  {"ScreenshotWithoutFile", {"--screenshot"}, kUsageError, {}, "",
   "", "^tv7r45: "},
  {"StrayArgument", {"board.bin"}, kUsageError, {}, "",
   "", "^tv7r45: .*board\\.bin"},
};
// clang-format on

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ParsesAndReports) {
  const Case& c = GetParam();
  std::vector<const char*> argv{"tv7r45"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::ostringstream out, err;
  const CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);

  EXPECT_EQ(parsed.exit_code, c.exit_code);
  if (!c.exit_code) {
    EXPECT_EQ(parsed.simulate, c.simulate);
    EXPECT_EQ(parsed.screenshot, c.screenshot);
  }
  for (const auto& [stream, pattern] : {std::pair{out.str(), c.out}, std::pair{err.str(), c.err}}) {
    if (*pattern == '\0') {
      EXPECT_EQ(stream, "");
    } else {
      EXPECT_TRUE(std::regex_search(stream, std::regex(pattern))) << stream;
    }
  }
}

// The help's words for the emulated board come from the table of firmware kinds that the option
// takes.
TEST(CommandLineHelp, NamesEveryFirmwareKindInTheSimulateText) {
  const char* argv[] = {"tv7r45", "--help"};
  std::ostringstream out, err;
  ASSERT_EQ(ParseCommandLine(2, argv, out, err).exit_code, 0);
  const std::string help = out.str();
  const std::size_t text = help.find("Run against an emulated board");
  ASSERT_NE(text, std::string::npos) << help;
  const std::string line = help.substr(text, help.find('\n', text) - text);
  for (const FirmwareNames& row : kFirmwareNames)
    EXPECT_NE(line.find(row.option_word), std::string::npos) << row.option_word << " in " << line;
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
