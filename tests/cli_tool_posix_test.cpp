// tv7r45-cli on Linux: the cases of its own (udev hint, device nodes), Ctrl-C through a signal,
// the history store, and the JUnit report read back by pugixml and checked by xmllint.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "base/text_escape.h"
#include "cli/flash.h"
#include "history/sqlite_db.h"
#include "tests/cli_tool_support.h"

namespace fs = std::filesystem;

JUnitReport ReadJUnit(const std::string& path) {
  JUnitReport report;
  pugi::xml_document junit;
  if (!junit.load_file(path.c_str()))
    return report;
  report.loaded = true;
  const auto suites = junit.child("testsuites").children("testsuite");
  report.suites = static_cast<int>(std::distance(suites.begin(), suites.end()));
  for (const pugi::xml_node suite : suites) {
    auto& properties = report.properties.emplace_back();
    for (const pugi::xml_node property : suite.child("properties").children("property"))
      properties[property.attribute("name").value()] = property.attribute("value").value();
  }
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
  // Bytes that are no UTF-8 reach a program only where arguments are bytes.
  {"IdNotUtf8_ByteNamed", {"--simulate", "test", "--dut-id", "SN\xFF" "2"}, 2, "",
   "--dut-id: byte 0xFF at 3 is not UTF-8"},
  {"HistoryIdNotUtf8", {"history", "--dut-id", "\xC0\xAF"}, 2, "",
   "--dut-id: byte 0xC0 at 1 is not UTF-8"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Posix, CliExitCodeTest, ::testing::ValuesIn(kPosixExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal names the bytes it refuses, never writes them: nothing reaches the terminal that could
// move its cursor, retitle it or forge a line.
TEST(CliProgram, HostileIds_RefusedWithoutTheirBytes) {
  const std::string ids[] = {
      "SN\xFF"
      "2",
      "\xC0\xAF",
      "\xED\xA0\x80",
      "\x1B]0;owned\x07",
      "x\rforged",
      "\xC2\x9B"
      "2J"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(testing::PrintToString(id));
    const ProgramRun run = Cli({"--simulate", "test", "--dut-id", id, "--json", "-"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    std::string err = run.err;
    std::erase(err, '\n');
    EXPECT_EQ(TerminalText(err), err);
  }
}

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

// What only a POSIX system makes: a FIFO (a read would wait for a writer), an endless device,
// a file its reader may not open.
// A report that could be written at the start but not at the end (its folder went mid-run): the
// verdict is recorded as judged, and the exit code says the verdict and the lost report at once.
TEST(CliProgram, ReportLostAtTheEnd_RecordKept_ExitCodeSaysBoth) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    int exit_code;
    const char* result;
  };
  const std::vector<Case> cases{
      {"Passed", {}, 11, "pass"},
      {"Failed", {"--simulate-fault", "break:4:1.7"}, 12, "fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = Scratch(std::string("report_lost_") + c.name + ".sqlite");
    const std::string folder = Scratch(std::string("report_lost_") + c.name);
    fs::remove(store);
    fs::create_directories(folder);
    SignalWhen gone{"step 12/", 0};
    gone.first = [&] { fs::remove_all(folder); };
    std::vector<std::string> args{"--simulate", "--history", store};
    args.insert(args.end(), c.faults.begin(), c.faults.end());
    args.insert(args.end(), {"test", "--settle", "0", "--json", folder + "/r.json"});
    const ProgramRun run = Cli(args, &gone);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find("cannot write " + folder + "/r.json"), std::string::npos) << run.err;
    const ProgramRun listed = Cli({"history", "--history", store, "--json"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const auto runs = nlohmann::json::parse(listed.out)["runs"];
    ASSERT_EQ(runs.size(), 1u) << listed.out;
    EXPECT_EQ(runs[0]["result"], c.result);
  }
}

TEST(CliFlash, ImageFilesOfPosix_RefusedWithTheReason) {
  const std::string fifo = Scratch("image.fifo");
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string locked = Scratch("locked.bin");
  std::ofstream(locked) << "image";
  fs::permissions(locked, fs::perms::none);
  struct Case {
    const char* path;
    const char* refusal;
  };
  std::vector<Case> cases{{fifo.c_str(), "is not a regular file"},
                          {"/dev/zero", "is not a regular file"}};
  // Root reads any file.
  if (geteuid() != 0)
    cases.push_back({locked.c_str(), "cannot read image file"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const CliResult<std::vector<std::uint8_t>> loaded = LoadImageFile(c.path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ExitCode::Usage);
    EXPECT_NE(loaded.error().message.find(c.refusal), std::string::npos) << loaded.error().message;
  }
}

// A removal names the board that went, as it was last seen; the watch then goes on.
TEST(CliProgram, WatchRemoval_NamesTheBoardThatWent) {
  SignalWhen interrupt{"\"removal\"", SIGINT};
  const ProgramRun run =
      Cli({"--simulate=app,app", "--simulate-fault", "unplug:1@2", "watch", "--json"}, &interrupt);
  EXPECT_NE(run.err.find("  removal  sim:/board1  serial EMU1001\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("  removal  sim:/board0"), std::string::npos) << run.err;
  const std::size_t at = run.out.find("\"removal\"");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::size_t line_start = run.out.rfind('\n', at) + 1;
  const auto event =
      nlohmann::json::parse(run.out.substr(line_start, run.out.find('\n', at) - line_start));
  EXPECT_EQ(event["board"]["path"], "sim:/board1");
  EXPECT_EQ(event["board"]["serial"], "EMU1001");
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
  const auto runs = nlohmann::json::parse(run.out)["runs"];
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

// The program's data folder, where the spool lives, for one test; the one before it after.
class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::string& folder) {
    if (const char* before = std::getenv("XDG_DATA_HOME"))
      before_ = before;
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~ScopedDataHome() {
    if (before_)
      ::setenv("XDG_DATA_HOME", before_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;

 private:
  std::optional<std::string> before_;
};

// A scratch folder, empty.
std::string FreshFolder(const std::string& name) {
  const std::string folder = Scratch(name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A store that takes nothing costs no verdict: the record waits in the spool, or when the spool
// cannot be had either it is lost; either is said, and the exit code stays the test's.
TEST(CliHistory, StoreThatTakesNothing_RecordSpooledOrLost_VerdictAndExitCodeStay) {
  struct Case {
    const char* name;
    std::string data_home;
    std::vector<std::string> fault;
    int exit_code;
    const char* said;
  };
  const std::vector<Case> cases{
      {"Spooled",
       FreshFolder("unwritable_data"),
       {},
       0,
       "the record of the run on sim:/board0 waits in the local spool: the history store did not "
       "take it (the history store /proc/no/history.sqlite cannot be opened: "},
      {"Lost",
       "/proc/no-data",
       {"--simulate-fault", "break:1:1.0"},
       1,
       "the record of the run on sim:/board0 is lost: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedDataHome data(c.data_home);
    std::vector<std::string> args{"--simulate", "--history", "/proc/no/history.sqlite",
                                  "test",       "--settle",  "0"};
    args.insert(args.begin() + 1, c.fault.begin(), c.fault.end());
    const ProgramRun run = Cli(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.out.find("summary  23 checks"), std::string::npos);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  const ProgramRun run = Cli({"history", "--history", "/proc/no/history.sqlite"});
  EXPECT_EQ(run.exit_code, 8) << run.err;
}

// A record that the store could not take waits in the spool and is counted; `history sync`, or
// the next listing, brings it over once the store is back: once, however often they run.
TEST(CliHistory, SpooledRecord_ForwardedOnce) {
  const ScopedDataHome data(FreshFolder("sync_data"));
  const fs::path folder = Scratch("sync_store");
  const fs::path away = Scratch("sync_store_away");
  fs::remove_all(folder);
  fs::remove_all(away);
  const std::string store = (folder / "history.sqlite").string();
  const auto test = [&store](const char* dut_id) {
    const ProgramRun run =
        Cli({"--simulate", "--history", store, "test", "--settle", "0", "--dut-id", dut_id});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run;
  };
  // Without its folder the store cannot be opened.
  ProgramRun run = test("SY-1");
  EXPECT_NE(run.err.find("waits in the local spool"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; 1 record waits for the store"), std::string::npos) << run.err;
  run = Cli({"history", "--history", store});
  EXPECT_EQ(run.exit_code, 8);
  EXPECT_NE(run.err.find("1 record waits in the local spool for this store"), std::string::npos)
      << run.err;
  run = Cli({"history", "sync", "--history", store});
  EXPECT_EQ(run.exit_code, 8);
  EXPECT_NE(run.out.find("0 records sent to the store; 1 wait"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << "why: " << run.err;

  fs::create_directories(folder);
  run = Cli({"history", "sync", "--history", store});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("1 record sent to the store; 0 wait"), std::string::npos) << run.out;
  run = Cli({"history", "sync", "--history", store, "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out), nlohmann::json({{"forwarded", 0},
                                                            {"waiting", 0},
                                                            {"error", nullptr},
                                                            {"set_aside", 0},
                                                            {"refused", nlohmann::json::array()},
                                                            {"left_behind", nullptr}}));

  // The store gone again for one run, then back: the listing forwards before it lists.
  fs::rename(folder, away);
  test("SY-2");
  fs::rename(away, folder);
  run = Cli({"history", "--history", store, "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto listing = nlohmann::json::parse(run.out);
  EXPECT_EQ(listing["waiting"], 0);
  ASSERT_EQ(listing["runs"].size(), 2u);
  EXPECT_EQ(listing["runs"][0]["dut_id"], "SY-2");
  EXPECT_EQ(listing["runs"][1]["dut_id"], "SY-1");
  EXPECT_EQ(run.err, "");
}

// A record the store refuses for good is set aside, and `history sync` says so with the
// store's reason, in its line and in --json; the next records still go to the store.
TEST(CliHistory, RefusedRecord_SetAside_SaidBySync) {
  const ScopedDataHome data(FreshFolder("refused_data"));
  const fs::path folder = FreshFolder("refused_store");
  const std::string store = (folder / "history.sqlite").string();
  const auto test = [&store](const char* dut_id) {
    const ProgramRun run =
        Cli({"--simulate", "--history", store, "test", "--settle", "0", "--dut-id", dut_id});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run;
  };
  test("OK-1");
  {
    SqlStatus status;
    auto db = SqliteConnection::Open(store, status);
    ASSERT_TRUE(db) << status.message;
    status = db->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON runs WHEN NEW.dut_id = 'REFUSED' "
        "BEGIN SELECT RAISE(ABORT, 'this unit is refused here'); END");
    ASSERT_TRUE(status.ok()) << status.message;
  }
  ProgramRun run = test("REFUSED");
  EXPECT_NE(run.err.find("waits in the local spool"), std::string::npos) << run.err;

  run = Cli({"history", "sync", "--history", store, "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json said = nlohmann::json::parse(run.out);
  EXPECT_EQ(said["forwarded"], 0);
  EXPECT_EQ(said["waiting"], 0);
  EXPECT_EQ(said["set_aside"], 1);
  ASSERT_EQ(said["refused"].size(), 1u);
  EXPECT_NE(said["refused"][0]["reason"].get<std::string>().find("this unit is refused here"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("set aside: "), std::string::npos) << run.err;

  run = Cli({"history", "sync", "--history", store});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("0 records sent to the store; 0 wait in the local spool; 1 record set "
                         "aside, refused by the store for good"),
            std::string::npos)
      << run.out;
  test("OK-2");
  run = Cli({"history", "--history", store});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("OK-1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("OK-2"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("REFUSED"), std::string::npos) << run.out;
}

// The store's location on the command line, hostile or mistaken: each gets its own answer, none
// shows the password, none leaves a file named after a server's location, and reading never
// makes a store.
TEST(CliHistory, StoreLocations_ClearAnswer_NoPassword_NoStoreMade) {
  const std::string home = FreshFolder("locations_data");
  const ScopedDataHome data(home);
  // No server or service of the machine's may answer.
  setenv("PGHOST", "/nonexistent-tv7r45-socket", 1);
  setenv("PGSERVICEFILE", "/nonexistent-tv7r45/pg_service.conf", 1);
  const std::string typo = Scratch("typo.sqlite");
  fs::remove(typo);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* in_err;
  };
  const std::vector<Case> cases{
      {{"history", "--history", "postgresql://op:S3CRETPW@[::1/tv7r45"},
       2,
       "\"postgresql://op:***@[::1/tv7r45\" is not a PostgreSQL location"},
      {{"history", "sync", "--history", "postgresql://op:S3CRETPW@db:0x/tv7r45"}, 2, "op:***@"},
      // Refused before the test runs: its record would have nowhere to go.
      {{"--simulate", "test", "--history", "postgresql://op:S3CRETPW@[::1/tv7r45"},
       2,
       "is not a PostgreSQL location"},
      {{"history", "--history", "dbname=tv7r45 user=tv7r45 password=S3CRETPW connect_timeout=2"},
       8,
       "the server cannot be reached"},
      {{"history", "--history", "service=tv7r45-no-such-service password=S3CRETPW"},
       2,
       "connection options cannot be used"},
      {{"history", "--history", typo}, 8, "does not exist"},
      {{"history", "--flashes", "--history", typo}, 8, "does not exist"},
      {{"history"}, 8, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
    EXPECT_EQ((run.out + run.err).find("S3CRETPW"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(c.args.back())) << c.args.back();
  }
  EXPECT_TRUE(fs::is_empty(home)) << "a listing made the default store";
  unsetenv("PGHOST");
  unsetenv("PGSERVICEFILE");
}

// What each run covered, in its report and in its record; only runs of the whole plan count as
// a unit's pass unless --partial asks for runs of one step too.
TEST(CliHistory, Coverage_RecordedAndOnlyWholePlanRunsPassAUnit) {
  const std::string store = Scratch("coverage.sqlite");
  fs::remove(store);
  struct Case {
    const char* dut_id;
    std::vector<std::string> args;
    std::string coverage;
    int repetitions;
  };
  const std::vector<Case> cases{
      {"C-1", {}, "plan", 1},
      {"C-1", {"--step", "3"}, "step", 1},
      {"C-1", {"--step", "3", "--repeat", "3"}, "step", 3},
      {"C-1", {"--repeat", "2"}, "loop", 2},
      {"S-1", {"--step", "1"}, "step", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--simulate", "--history", store,    "test",  "--settle",
                                  "0",          "--dut-id",  c.dut_id, "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Cli(args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out)[0];
    EXPECT_EQ(report["coverage"], c.coverage) << c.args.size();
    EXPECT_EQ(report["repetitions"], c.repetitions) << c.args.size();
  }

  ProgramRun run = Cli({"history", "--history", store, "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto runs = nlohmann::json::parse(run.out)["runs"];
  ASSERT_EQ(runs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& kept = runs[cases.size() - 1 - i];  // newest first
    EXPECT_EQ(kept["coverage"], cases[i].coverage) << i;
    EXPECT_EQ(kept["repetitions"], cases[i].repetitions) << i;
    EXPECT_EQ(kept["program"], "cli") << i;
  }

  const auto coverages = [&](std::vector<std::string> filter) {
    filter.insert(filter.begin(), {"history", "--history", store, "--json", "--limit", "0"});
    const ProgramRun listed = Cli(filter);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> words;
    const auto listing = nlohmann::json::parse(listed.out);
    for (const auto& each : listing["runs"])
      words.push_back(each["coverage"]);
    return words;
  };
  EXPECT_EQ(coverages({"--result", "pass"}), (std::vector<std::string>{"loop", "plan"}));
  EXPECT_EQ(coverages({"--result", "pass", "--partial"}).size(), cases.size());

  const std::string junit = Scratch("coverage.xml");
  run = Cli({"history", "--history", store, "--junit", junit});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadJUnit(junit).properties.at(0).at("coverage"), "loop")
      << "the newest run of the whole plan, not the newer step";
  run = Cli({"history", "--history", store, "--dut-id", "S-1", "--junit", junit});
  EXPECT_EQ(run.exit_code, 9) << run.err;
  EXPECT_NE(run.err.find("--partial"), std::string::npos) << run.err;
  run = Cli({"history", "--history", store, "--dut-id", "S-1", "--junit", junit, "--partial"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadJUnit(junit).properties.at(0).at("coverage"), "step");
}

// A flash keeps the unit, what the board ran before and after, the image's hash and the program;
// a flash whose id is refused sends nothing and leaves no record.
TEST(CliHistory, FlashRecords_UnitVersionsImageAndProgram) {
  const std::string store = Scratch("flashes.sqlite");
  fs::remove(store);
  std::ifstream image_in(TV7R45_FIRMWARE_IMAGE_PATH, std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(image_in), {}};
  ASSERT_FALSE(image.empty());
  struct Case {
    const char* dut_id;
    std::vector<std::string> faults;
    int exit_code;
    std::string result;
    std::string found_version;
  };
  const std::vector<Case> cases{
      {"F-1", {}, 0, "verified", "1.0.9"},
      {"F-2", {"--simulate-fault", "update-version:1.0.8"}, 6, "failed", "1.0.8"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{
        "--simulate=bootloader", "--history", store, "flash", "--dut-id", c.dut_id};
    args.insert(args.begin() + 1, c.faults.begin(), c.faults.end());
    const ProgramRun run = Cli(args);
    ASSERT_EQ(run.exit_code, c.exit_code) << run.err;
  }
  ProgramRun run =
      Cli({"--simulate=bootloader", "--history", store, "flash", "--dut-id", "sim:/board7=F-3"});
  ASSERT_EQ(run.exit_code, 2) << run.err;
  EXPECT_EQ(run.out.find("sending"), std::string::npos) << run.out;

  run = Cli({"history", "--history", store, "--flashes", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto flashes = nlohmann::json::parse(run.out)["flashes"];
  ASSERT_EQ(flashes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].dut_id);
    const auto& kept = flashes[cases.size() - 1 - i];  // newest first
    EXPECT_EQ(kept["dut_id"], cases[i].dut_id);
    EXPECT_TRUE(kept["version_before"].is_null()) << "in its bootloader from the start";
    EXPECT_EQ(kept["expected_version"], "1.0.9");
    EXPECT_EQ(kept["found_version"], cases[i].found_version);
    EXPECT_EQ(kept["result"], cases[i].result);
    EXPECT_EQ(kept["image_sha256"], Sha256Hex(image));
    EXPECT_EQ(kept["program"], "cli");
  }
  EXPECT_NE(flashes[0]["uid"], flashes[1]["uid"]);
}

}  // namespace
