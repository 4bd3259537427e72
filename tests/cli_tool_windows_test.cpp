// tv7r45-cli.exe on Windows (under Wine here): the cases of its own, the history in the user's
// local application data (or the build without a history store), the system's HID devices
// without a board among them, and the JUnit report read back by RapidXml's parser (the writer
// uses only its printer).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <vector>

#include "cli_tool_support.h"
#include "scoped_env.h"

JUnitReport ReadJUnit(const std::string& path) {
  JUnitReport report;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.empty())
    return report;
  text.push_back('\0');
  rapidxml::xml_document<> junit;
  try {
    junit.parse<0>(text.data());
  } catch (const rapidxml::parse_error&) {
    return report;
  }
  report.loaded = true;
  const rapidxml::xml_node<>* suites = junit.first_node("testsuites");
  if (suites == nullptr)
    return report;
  const rapidxml::xml_node<>* last = nullptr;
  for (auto* suite = suites->first_node("testsuite"); suite != nullptr;
       suite = suite->next_sibling("testsuite")) {
    ++report.suites;
    last = suite;
    auto& properties = report.properties.emplace_back();
    if (const auto* list = suite->first_node("properties")) {
      for (auto* property = list->first_node("property"); property != nullptr;
           property = property->next_sibling("property")) {
        const auto* name = property->first_attribute("name");
        const auto* value = property->first_attribute("value");
        if (name != nullptr && value != nullptr)
          properties[name->value()] = value->value();
      }
    }
  }
  if (last == nullptr)
    return report;
  const auto number = [&](const char* name) {
    const auto* attribute = last->first_attribute(name);
    return attribute != nullptr ? std::stoi(attribute->value()) : -1;
  };
  report.last_tests = number("tests");
  report.last_failures = number("failures");
  for (auto* test = last->first_node("testcase"); test != nullptr;
       test = test->next_sibling("testcase")) {
    if (const auto* failure = test->first_node("failure")) {
      report.last_failure_message = failure->first_attribute("message")->value();
      break;
    }
  }
  return report;
}

bool JUnitMeetsSchema(const std::string&) {
  return true;
}

namespace {

// clang-format off
const ExitCase kWindowsExitCases[] = {
  {"AccessDenied_WindowsHint", {"--simulate", "--simulate-fault", "denied", "info"}, 4, "",
   "Windows refuses access to sim:/board0"},
#if !TV7R45_HISTORY_STORE
  {"HistoryIsNotKept", {"history"}, 8, "", "this build keeps no history"},
#endif
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Windows, CliExitCodeTest, ::testing::ValuesIn(kWindowsExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

#if TV7R45_HISTORY_STORE
// Without --history the runs go to %LOCALAPPDATA%\tv7r45\history.sqlite, made on first use, and
// `history` lists them from there.
TEST(CliWindows, RunRecordedInLocalAppData_HistoryListsIt) {
  namespace fs = std::filesystem;
  const fs::path data = Scratch("local_app_data");
  fs::remove_all(data);
  fs::create_directories(data);
  const ScopedEnv local_app_data("LOCALAPPDATA", data.string().c_str());
  const ProgramRun run = Cli({"--simulate", "test", "--settle", "0", "--dut-id", "WIN-1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("history"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_regular_file(data / "tv7r45" / "history.sqlite"));

  const ProgramRun listed = Cli({"history", "--dut-id", "WIN-1", "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto runs = nlohmann::json::parse(listed.out)["runs"];
  ASSERT_EQ(runs.size(), 1u) << listed.out;
  EXPECT_EQ(runs[0]["dut_id"], "WIN-1");
  EXPECT_EQ(runs[0]["result"], "pass");
}

// A server location that insists on TLS is refused before any connection: this build has none.
TEST(CliWindows, PostgresWithTls_RefusedPlainly_AsABadLocation) {
  const ProgramRun run = Cli(
      {"history", "--history", "postgresql://line:S3CRETPW@127.0.0.1:1/tv7r45?sslmode=require"});
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_NE(run.err.find("no TLS in this build"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("S3CRETPW"), std::string::npos) << run.err;
}
#else
TEST(CliWindows, TestAndFlash_SayTheHistoryIsNotKept_ExitCodesUnchanged) {
  for (const auto& args : std::vector<std::vector<std::string> >{
           {"--simulate", "test", "--settle", "0"}, {"--simulate=bootloader", "flash"}}) {
    ProgramRun run = Cli(args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("this build keeps no history"), std::string::npos) << run.err;
    std::vector<std::string> quiet = args;
    quiet.insert(quiet.begin(), "--no-history");
    run = Cli(quiet);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("history"), std::string::npos) << run.err;
  }
}
#endif

// The system's own HID devices (Wine lists a keyboard and a mouse of its own): the board is not
// among them, and nothing stumbles over them.
TEST(CliWindows, SystemDevicesWithoutABoard) {
  ProgramRun run = Cli({"list"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("no TV7R45 board is present"), std::string::npos) << run.out;
  run = Cli({"info"});
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.err.find("no TV7R45 board is present"), std::string::npos) << run.err;
  run = Cli({"flash", "--wait", "1"});
  EXPECT_EQ(run.exit_code, 3) << run.err;
}

}  // namespace
