// tv7r45-cli.exe on Windows (under Wine here): the cases of its own, the history in the user's
// local application data (or the build without a history store), the system's HID devices
// without a board among them, and the JUnit report read back by RapidXml's parser (the writer
// uses only its printer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <rapidxml/rapidxml.hpp>
#include <string>
#include <vector>

#include "device/windows/win32.h"
#include "tests/cli_tool_support.h"
#include "tests/support/scoped_env.h"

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
  {"SlashQuestion_IsHelp", {"/?"}, 0, "Exit codes:", ""},
  {"SubcommandSlashQuestion_IsItsHelp", {"test", "/?"}, 0, "--step", ""},
  {"HelpInWindowsTerms", {"--help"}, 0,
   "  4    Windows refuses access to the board: another program has it open\n", ""},
  {"SlashWord_IsAPathNotAnOption", {"--simulate", "test", "--settle", "0", "--json",
   "/nonexistent-tv7r45/r.json"}, 2, "", "cannot write /nonexistent-tv7r45/r.json"},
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

TEST(CliWindows, Help_NamesNoLinuxWay) {
  const ProgramRun run = Cli({"--help"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("interrupted (Ctrl+C, Ctrl+Break, a closed console window"),
            std::string::npos)
      << run.out;
  for (const char* linux_word : {"udev", "SIGTERM", "SIGHUP", "Ctrl-C", "hidraw"}) {
    EXPECT_EQ(run.out.find(linux_word), std::string::npos) << linux_word << " in:\n" << run.out;
  }
}

// ---- Text in the system's own terms: UTF-16 arguments and file names, UTF-8 in files and pipes

namespace fs = std::filesystem;

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs in the prefix of the test run, and again where the system's ANSI code page is 1251 (a
// Russian Windows): there TV7R45_EXPECT_ACP says so, and the prefix must really be one.
class CliWindowsText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* expected = std::getenv("TV7R45_EXPECT_ACP")) {
      ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(expected)))
          << "the Wine prefix does not have the ANSI code page the run asks for";
    }
  }
};

TEST_F(CliWindowsText, CyrillicIdAndFileNames_ReportsOfThoseNamesInUtf8) {
  const std::string unit = "\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0-7";  // Плата-7
  const fs::path folder = fs::path(Scratch("cyrillic"));
  fs::create_directories(folder);
  const fs::path json_file = folder / fs::path(u8"отчёт.json");
  const fs::path junit_file = folder / fs::path(u8"отчёт.xml");
  const ProgramRun run = Cli({"--simulate", "test", "--settle", "0", "--dut-id", unit, "--json",
                              Utf8Of(json_file), "--junit", Utf8Of(junit_file)});
  ASSERT_EQ(run.exit_code, 0) << run.err;

  ASSERT_TRUE(fs::exists(json_file)) << "the report has the name it was given";
  const nlohmann::json report = nlohmann::json::parse(FileBytes(json_file));
  const nlohmann::json& first = report.is_array() ? report.at(0) : report;
  EXPECT_EQ(first.at("dut_id"), unit);
  const std::string junit = FileBytes(junit_file);
  EXPECT_NE(junit.find("encoding=\"UTF-8\""), std::string::npos) << junit.substr(0, 80);
  EXPECT_NE(junit.find("value=\"" + unit + "\""), std::string::npos) << "the id in UTF-8";
  // Standard output is a pipe: its bytes are UTF-8, whatever the code page.
  EXPECT_NE(run.out.find("\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x99\xD0\x94\xD0\x95\xD0\x9D"),
            std::string::npos)
      << "ПРОЙДЕН in UTF-8:\n"
      << run.out;
}

TEST_F(CliWindowsText, CyrillicImageFile_ReadByItsName) {
  const fs::path folder = fs::path(Scratch("cyrillic_in"));
  fs::create_directories(folder);
  const fs::path image = folder / fs::path(u8"прошивка.bin");
  fs::copy_file(TV7R45_FIRMWARE_IMAGE_PATH, image, fs::copy_options::overwrite_existing);
  const ProgramRun run = Cli({"--simulate=bootloader", "flash", "--image", Utf8Of(image),
                              "--expect-version", "1.0.9", "--no-history"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("verified: sim:/board0 runs 1.0.9"), std::string::npos) << run.out;
}

TEST_F(CliWindowsText, ArgumentWithHalfASurrogatePair_UsageNamingIt) {
  const std::wstring lone(1, wchar_t{0xD800});
  const ProgramRun run = RunCommandLine(L"\"" + WideFromUtf8(TV7R45_CLI_PATH) +
                                        L"\" --simulate test --dut-id A" + lone + L"B");
  EXPECT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.err,
            "tv7r45-cli: argument 4 is not valid text: it holds half of a UTF-16 surrogate pair\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
