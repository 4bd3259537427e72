// tv7r45-cli ended from outside in every way a line station meets (signals, a reader that went
// away, kill -9), mid-test and mid-flash, against emulated boards: afterwards the board as the
// program left it, the records in the store, the store itself, and the exit code.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli_tool_support.h"
#include "simulation.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// How the program is ended.
struct Ending {
  const char* name;
  int signal;
  bool close_out;  // instead of a signal, the reading end of standard output is closed
  int exit_code;
  bool cleans_up;  // false: nothing runs after it (SIGKILL)
};

// clang-format off
const Ending kEndings[] = {
  {"Sigint",       SIGINT,  false, 130, true},
  {"Sigterm",      SIGTERM, false, 130, true},
  {"Sighup",       SIGHUP,  false, 130, true},
  {"ClosedStdout", 0,       true,  130, true},
  {"Kill9",        SIGKILL, false, 137, false},
};
// clang-format on

// What is under way when the ending comes.
struct Command {
  const char* name;
  const char* boards;  // --simulate=KIND
  std::vector<std::string> args;
  const char* under_way;     // standard output holds this once it is
  const char* said_on_stop;  // on standard output after a stop that leaves it open
  bool flash;                // its record is a flash
  bool json_report;          // --json REPORT is asked for
};

// Each transfer takes 1 ms, so the upload lasts seconds and the self-test's ten repetitions far
// longer: the ending lands mid-way on however busy a machine.
// clang-format off
const Command kCommands[] = {
  {"MidTest", "app", {"test", "--repeat", "10", "--settle", "50", "--dut-id", "END-1"},
   "step  3/23", "board left in working mode, outputs 0x00000000", false, true},
  {"MidFlash", "bootloader", {"flash"}, "is in its bootloader; sending",
   "finishing the upload, so that the board is not left with part of an image", true, false},
};
// clang-format on

// A store the program records into; a row per kind of store.
struct Store {
  const char* name;
  // The --history location of a fresh store in folder; empty when there is none to be had here.
  std::string (*location)(const fs::path& folder);
  // What the store says of its own soundness: "ok" when sound.
  std::string (*integrity)(const std::string& location);
};

std::string SqliteLocation(const fs::path& folder) {
  return (folder / "history.sqlite").string();
}

std::string SqliteIntegrity(const std::string& location) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(location.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (opened != SQLITE_OK)
    return "cannot open: " + std::string(sqlite3_errstr(opened));
  std::string verdict;
  const auto collect = [](void* into, int, char** values, char**) {
    *static_cast<std::string*>(into) += values[0] != nullptr ? values[0] : "(null)";
    return 0;
  };
  if (sqlite3_exec(db.get(), "PRAGMA integrity_check", collect, &verdict, nullptr) != SQLITE_OK)
    return "cannot check: " + std::string(sqlite3_errmsg(db.get()));
  return verdict;
}

const Store kStores[] = {
    {"Sqlite", SqliteLocation, SqliteIntegrity},
};

// Environment variables for the programs a test starts; the old values come back after it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::optional<json> ReadJsonFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in)
    return std::nullopt;
  return json::parse(in, nullptr, false);
}

void PrintTo(const Ending& ending, std::ostream* os) {
  *os << ending.name;
}
void PrintTo(const Command& command, std::ostream* os) {
  *os << command.name;
}
void PrintTo(const Store& store, std::ostream* os) {
  *os << store.name;
}

using EndingCase = std::tuple<Ending, Command, Store>;

class CliEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(CliEndingTest, BoardSafeRecordKeptStoreSound) {
  const auto& [ending, command, store] = GetParam();
  const fs::path folder = Scratch(std::string("ending_") + ending.name + command.name + store.name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path state_file = folder / "boards.json";
  const fs::path report_file = folder / "report.json";
  const std::string location = store.location(folder);
  if (location.empty())
    GTEST_SKIP() << "no " << store.name << " store can be had here";
  const ScopedEnvironment environment({{"XDG_DATA_HOME", (folder / "data").string()},
                                       {kSimulateStateFileVariable, state_file.string()}});

  std::vector<std::string> args{std::string("--simulate=") + command.boards, "--simulate-delay",
                                "1", "--history", location};
  args.insert(args.end(), command.args.begin(), command.args.end());
  if (command.json_report)
    args.insert(args.end(), {"--json", report_file.string()});
  SignalWhen when{command.under_way, ending.signal};
  when.close_out = ending.close_out;
  const ProgramRun run = Cli(args, &when);
  EXPECT_EQ(run.exit_code, ending.exit_code) << run.out << run.err;
  if (ending.cleans_up && !ending.close_out) {
    EXPECT_NE(run.out.find(command.said_on_stop), std::string::npos) << run.out;
  }

  const std::optional<json> boards = ReadJsonFile(state_file);
  if (!ending.cleans_up) {
    EXPECT_FALSE(boards) << "nothing runs after SIGKILL";
  } else {
    ASSERT_TRUE(boards && boards->size() == 1) << "the program did not end by itself";
    // Safe: a flash under way finished its upload and the board started the whole image.
    EXPECT_EQ((*boards)[0]["firmware"], "application");
    EXPECT_EQ((*boards)[0]["upload_unfinished"], false);
    EXPECT_EQ((*boards)[0]["mode"], "work");
    EXPECT_EQ((*boards)[0]["outputs"], "0x00000000");
  }

  std::vector<std::string> listing{"history", "--history", location, "--json"};
  if (command.flash)
    listing.push_back("--flashes");
  const ProgramRun listed = Cli(listing);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const json records = json::parse(listed.out);
  if (!ending.cleans_up) {
    EXPECT_TRUE(records.empty()) << "killed before its record was written: " << records;
  } else {
    ASSERT_EQ(records.size(), 1u) << records;
    EXPECT_EQ(records[0]["result"], "aborted");
    if (!command.flash) {
      // The steps it reached: at least up to the one that was under way, not the whole run.
      EXPECT_GE(records[0]["steps"].size(), 3u);
      EXPECT_LT(records[0]["steps"].size(), 230u);
    }
  }
  if (command.json_report) {
    const std::optional<json> report = ReadJsonFile(report_file);
    if (ending.cleans_up) {
      ASSERT_TRUE(report && !report->is_discarded()) << "the report is missing or not whole";
      EXPECT_EQ((*report)[0]["result"], "aborted");
      EXPECT_EQ((*report)[0]["steps"].size(), records[0]["steps"].size());
    } else {
      EXPECT_FALSE(report);
    }
  }
  EXPECT_EQ(store.integrity(location), "ok");
}

INSTANTIATE_TEST_SUITE_P(Table, CliEndingTest,
                         ::testing::Combine(::testing::ValuesIn(kEndings),
                                            ::testing::ValuesIn(kCommands),
                                            ::testing::ValuesIn(kStores)),
                         [](const auto& info) {
                           return std::string(std::get<Ending>(info.param).name) + "_" +
                                  std::get<Command>(info.param).name + "_" +
                                  std::get<Store>(info.param).name;
                         });

}  // namespace
