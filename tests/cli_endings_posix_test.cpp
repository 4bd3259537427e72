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

#include "cli/simulation.h"
#include "history/history_store.h"
#include "history/pg_connection.h"
#include "tests/cli_tool_support.h"
#include "tests/support/history_places.h"
#include "tests/support/pg_test_server.h"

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

// A store the program records into, made fresh for one case; a row of the table per kind.
class StorePlace {
 public:
  virtual ~StorePlace() = default;
  virtual std::string location() const = 0;
  // What the store says of its own soundness: "ok" when sound.
  virtual std::string integrity() = 0;
  // When the program is under way (just before it is stopped), and after it ended.
  virtual void under_way() {}
  virtual void ended() {}
  // Whether the store is away when the record is written, so that it must wait in the spool.
  virtual bool away_at_the_end() const { return false; }
};

struct Store {
  const char* name;
  // A fresh store in folder; null, with why, when none can be had here.
  std::unique_ptr<StorePlace> (*make)(const fs::path& folder, std::string& why);
};

class SqliteStore final : public StorePlace {
 public:
  explicit SqliteStore(const fs::path& folder) : file_((folder / "history.sqlite").string()) {}
  std::string location() const override { return file_; }
  std::string integrity() override {
    if (!fs::exists(file_))
      return "ok";  // never made: nothing in it to spoil
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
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

 private:
  std::string file_;
};

// PostgreSQL keeps itself sound; what forwarding could spoil is a record kept twice.
std::string NoRecordTwice(const std::string& uri) {
  SqlStatus status;
  std::string where;
  auto db = PgConnection::Connect(uri, status, where);
  if (!db)
    return "cannot connect: " + status.message;
  std::int64_t twice = -1;
  status = db->query(
      "SELECT (SELECT count(*) - count(DISTINCT uid) FROM runs) + "
      "(SELECT count(*) - count(DISTINCT uid) FROM flashes)",
      {}, [&](const SqlRow& row) { twice = row.integer(0); });
  if (!status.ok())
    return "cannot check: " + status.message;
  return twice == 0 ? "ok" : std::to_string(twice) + " records kept twice";
}

// A schema of its own on the test server that ctest starts.
class PgStore final : public StorePlace {
 public:
  explicit PgStore(std::unique_ptr<HistoryPlace> place) : place_(std::move(place)) {}
  std::string location() const override { return place_->uri(); }
  std::string integrity() override { return NoRecordTwice(place_->uri()); }

 private:
  std::unique_ptr<HistoryPlace> place_;
};

// A server of this case's own, stopped while the program runs and started again after it ended:
// the record waits in the spool and the next listing forwards it.
class RestartedPgStore final : public StorePlace {
 public:
  explicit RestartedPgStore(fs::path state) : state_(std::move(state)) {}
  ~RestartedPgStore() override { Script("stop"); }
  bool start(std::string& why) {
    Script("start");
    const PgTestServer server = ReadPgTestServer(state_);
    uri_ = server.uri;
    why = server.unavailable;
    return !uri_.empty();
  }
  std::string location() const override { return uri_; }
  std::string integrity() override { return NoRecordTwice(uri_); }
  void under_way() override { EXPECT_EQ(Script("halt"), 0); }
  void ended() override { EXPECT_EQ(Script("resume"), 0); }
  bool away_at_the_end() const override { return true; }

 private:
  int Script(const char* action) const {
    const std::string command = std::string(TV7R45_PG_SERVER_SCRIPT) + " " + action + " '" +
                                state_.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  fs::path state_;
  std::string uri_;
};

// The store's tables exist before the program runs, so that a case that ends with no record
// finds an empty store, not a missing one.
template <typename Place>
std::unique_ptr<StorePlace> Prepared(std::unique_ptr<Place> place, std::string& why) {
  auto opened = OpenHistoryStore(place->location());
  if (!opened) {
    why = opened.error().message;
    return nullptr;
  }
  return place;
}

const Store kStores[] = {
    {"Sqlite",
     [](const fs::path& folder, std::string&) -> std::unique_ptr<StorePlace> {
       return std::make_unique<SqliteStore>(folder);
     }},
    {"Postgres",
     [](const fs::path&, std::string& why) -> std::unique_ptr<StorePlace> {
       auto place = MakeHistoryPlace(HistoryBackend::PostgreSQL, why);
       return place ? Prepared(std::make_unique<PgStore>(std::move(place)), why) : nullptr;
     }},
    {"PostgresRestarted",
     [](const fs::path& folder, std::string& why) -> std::unique_ptr<StorePlace> {
       auto place = std::make_unique<RestartedPgStore>(folder / "pg");
       return place->start(why) ? Prepared(std::move(place), why) : nullptr;
     }},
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
  std::string why;
  const std::unique_ptr<StorePlace> place = store.make(folder, why);
  if (!place)
    GTEST_SKIP() << "no " << store.name << " store can be had here: " << why;
  const std::string location = place->location();
  const ScopedEnvironment environment({{"XDG_DATA_HOME", (folder / "data").string()},
                                       {kSimulateStateFileVariable, state_file.string()}});

  std::vector<std::string> args{std::string("--simulate=") + command.boards, "--simulate-delay",
                                "1", "--history", location};
  args.insert(args.end(), command.args.begin(), command.args.end());
  if (command.json_report)
    args.insert(args.end(), {"--json", report_file.string()});
  SignalWhen when{command.under_way, ending.signal};
  when.close_out = ending.close_out;
  when.first = [&place] { place->under_way(); };
  const ProgramRun run = Cli(args, &when);
  place->ended();
  if (ending.cleans_up && place->away_at_the_end()) {
    EXPECT_NE(run.err.find("waits in the local spool"), std::string::npos) << run.err;
  }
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
  // Killed before its first record was written, the program never made its file; a listing
  // makes none either.
  const bool never_made = !ending.cleans_up && listed.exit_code == 8 &&
                          listed.err.find("does not exist") != std::string::npos;
  json records = json::array();
  if (!never_made) {
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const json listing_json = json::parse(listed.out);
    EXPECT_EQ(listing_json["waiting"], 0) << listed.out;
    records = listing_json[command.flash ? "flashes" : "runs"];
  }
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
  EXPECT_EQ(place->integrity(), "ok");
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
