// Store locations as a user may give them, hostile ones included: which backend each names, what
// a message may show of it, and opening a store only to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "history/store_location.h"
#include "tests/support/history_places.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPassword = "S3CRETPW";

// No server or service of the user's may answer these tests: libpq's defaults point nowhere.
struct NoPgDefaults {
  ScopedEnv host{"PGHOST", "/nonexistent-tv7r45-socket"};
  ScopedEnv service_file{"PGSERVICEFILE", "/nonexistent-tv7r45/pg_service.conf"};
  ScopedEnv service{"PGSERVICE", nullptr};
  ScopedEnv password{"PGPASSWORD", nullptr};
};

bool Holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(StoreLocationTest, Redaction_MasksEveryPassword_KeepsTheRest) {
  struct Case {
    const char* location;
    const char* shown;
  };
  const std::vector<Case> cases{
      {"postgresql://op:S3CRETPW@[::1/tv7r45", "postgresql://op:***@[::1/tv7r45"},
      {"postgres://op:S3%43RETPW@db:5433/tv7r45?sslmode=require",
       "postgres://op:***@db:5433/tv7r45?sslmode=require"},
      {"postgresql://op:S3CR/ET?P@W@db/tv7r45", "postgresql://op:***@db/tv7r45"},
      {"postgresql:///tv7r45?host=/run/pg&password=S3CRETPW&user=op",
       "postgresql:///tv7r45?host=/run/pg&password=***&user=op"},
      {"postgresql://db/tv7r45?pass%77ord=S3CRETPW&sslpassword=S3CRETPW",
       "postgresql://db/tv7r45?pass%77ord=***&sslpassword=***"},
      {"postgresql://op@db/tv7r45", "postgresql://op@db/tv7r45"},
      // A raw "@" in the query: the query still starts at the first "?".
      {"postgres://op@db?password=S3CRETPW&host=h@x", "postgres://op@db?password=***&host=h@x"},
      {"postgres://op:S3CRETPW@db?password=S3CRETPW&host=h@x", "postgres://op:***@x"},
      {"mysql://op:S3CRETPW@db/tv7r45", "mysql://op:***@db/tv7r45"},
      {"dbname=tv7r45 user=tv7r45 password=S3CRETPW", "dbname=tv7r45 user=tv7r45 password=***"},
      {"host=db password='S3 CRET\\'PW' dbname=tv7r45", "host=db password=*** dbname=tv7r45"},
      {"dbname=tv7r45 password = S3CRETPW\tport=5432", "dbname=tv7r45 password = ***\tport=5432"},
      {"host=db password='S3CRETPW", "host=db ..."},
      {"host=db 'S3CRETPW'", "host=db ..."},
      {"service=line", "service=line"},
      {"requiressl=1 password=S3CRETPW",
       "requiressl=1 password=***"},                               // an old keyword libpq reads
      {"/srv/op:S3CRETPW@h.sqlite", "/srv/op:S3CRETPW@h.sqlite"},  // a file's name is no secret
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(RedactHistoryLocation(c.location), c.shown);
  }
}

TEST(StoreLocationTest, Secrets_AsWrittenAndAsTheServerReadsThem) {
  EXPECT_EQ(LocationSecrets("postgresql://op:S3%43RET@db/x"),
            (std::vector<std::string>{"S3%43RET", "S3CRET"}));
  EXPECT_EQ(LocationSecrets("host=db password='a\\'b c'"),
            (std::vector<std::string>{"'a\\'b c'", "a'b c"}));
  EXPECT_TRUE(LocationSecrets("postgresql://op@db/x?user=a").empty());
  const std::vector<std::string> secrets{"S3CRET"};
  EXPECT_TRUE(HoldsSecret("password authentication failed: S3CRET", secrets));
  EXPECT_FALSE(HoldsSecret("password authentication failed", secrets));
}

// Each location with what it names, or its refusal; no message shows the password.
TEST(StoreLocationTest, HostileAndOddLocations_NameABackendOrAreRefused) {
  struct Case {
    std::string location;
    std::optional<HistoryBackend> backend;  // nullopt: refused as a bad location
  };
  const std::vector<Case> cases{
      {"postgresql://op:S3CRETPW@[::1/tv7r45", std::nullopt},
      {"postgresql://op:S3CRETPW@db:99999/tv7r45", std::nullopt},
      {"postgresql://op:S3CRETPW@db/tv7r45?nosuchoption=1", std::nullopt},
      {"postgresql://op:S3CRETPW@db/tv7r45", HistoryBackend::PostgreSQL},
      {"dbname=tv7r45 user=tv7r45 password=S3CRETPW", HistoryBackend::PostgreSQL},
      {"  host=/run/postgresql dbname=tv7r45 password='S3 CRETPW'", HistoryBackend::PostgreSQL},
      {"service=line", HistoryBackend::PostgreSQL},
      {"host=db port=5432,5433 dbname=tv7r45", HistoryBackend::PostgreSQL},
      {"dbname=tv7r45 password='S3CRETPW", std::nullopt},
      {"dbname=tv7r45 port=5432x password=S3CRETPW", std::nullopt},
      {"dbname=tv7r45 nosuchkey=1 password=S3CRETPW", std::nullopt},
      {"ftp://op:S3CRETPW@db/tv7r45", std::nullopt},
      {"sqlite://op:S3CRETPW@db/h.sqlite", std::nullopt},
      {"./dbname=tv7r45", HistoryBackend::SQLite},
      {"dbname=tv7r45.sqlite", HistoryBackend::SQLite},
      {"runs/dbname=tv7r45", HistoryBackend::SQLite},
      {"/srv/host=db dbname=x", HistoryBackend::SQLite},
      {"C:/history/h.db", HistoryBackend::SQLite},
      {"notes=S3CRETPW.txt", HistoryBackend::SQLite},
      {"relative", HistoryBackend::SQLite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    auto location = ParseHistoryLocation(c.location);
    ASSERT_EQ(location.ok(), c.backend.has_value())
        << (location.ok() ? "read as a location" : location.error().message);
    if (location.ok()) {
      EXPECT_EQ(location.value().backend, *c.backend);
      EXPECT_EQ(location.value().target, c.location);
      continue;
    }
    EXPECT_EQ(location.error().kind, HistoryErrorKind::BadLocation);
    EXPECT_FALSE(Holds(location.error().message, kPassword)) << location.error().message;
  }
}

// Opening what cannot be had, without a server: each failure of its own kind, no password shown,
// and no file made for a server's location.
TEST(StoreLocationTest, OpeningUnusableLocations_SaysWhyWithoutThePassword) {
  const NoPgDefaults no_defaults;
  TempFolder folder;
  const fs::path cwd = fs::current_path();
  fs::current_path(folder.path());
  struct Case {
    std::string location;
    HistoryErrorKind kind;
    const char* words;
  };
  const std::vector<Case> cases{
      {"postgresql://op:S3CRETPW@[::1/tv7r45", HistoryErrorKind::BadLocation,
       "postgresql://op:***@[::1/tv7r45"},
      {"dbname=tv7r45 user=op password=S3CRETPW connect_timeout=2", HistoryErrorKind::Unreachable,
       "cannot be reached"},
      {"postgresql://op:S3CRETPW@/tv7r45?host=/nonexistent-tv7r45&connect_timeout=2",
       HistoryErrorKind::Unreachable, "/nonexistent-tv7r45"},
      {"service=tv7r45-no-such-service password=S3CRETPW", HistoryErrorKind::BadLocation,
       "connection options cannot be used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    for (const HistoryAccess access : {HistoryAccess::ReadWrite, HistoryAccess::ReadOnly}) {
      auto store = OpenHistoryStore(c.location, access);
      ASSERT_FALSE(store.ok());
      EXPECT_EQ(store.error().kind, c.kind) << store.error().message;
      EXPECT_TRUE(Holds(store.error().message, c.words)) << store.error().message;
      EXPECT_FALSE(Holds(store.error().message, kPassword)) << store.error().message;
    }
  }
  EXPECT_TRUE(fs::is_empty(folder.path()));
  fs::current_path(cwd);
}

// What the window's note and tooltip show comes from the writer: a record that waits or is lost
// says why without the password.
TEST(StoreLocationTest, WriterMessages_HoldNoPassword) {
  const NoPgDefaults no_defaults;
  TempFolder folder;
  SelfTestRun run;
  run.station = "bench-1";
  run.program_version = "test";
  run.board_path = "sim:/board0";
  run.started = *ParseIsoTime("2026-01-01T08:00:00Z");
  run.finished = run.started;
  const std::vector<std::string> locations{
      "postgresql://op:S3CRETPW@/tv7r45?host=/nonexistent-tv7r45&connect_timeout=2",
      "postgresql://op:S3CRETPW@[::1/tv7r45",
      "host=/nonexistent-tv7r45 dbname=tv7r45 password='S3CRETPW'",
  };
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    HistoryWriter writer(true, location, folder.path() + "/spool");
    const RecordOutcome outcome = writer.record(run);
    EXPECT_NE(outcome.fate, RecordFate::Kept);
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_FALSE(Holds(outcome.message, kPassword)) << outcome.message;
    const HistoryResult<HistoryStore*> store = writer.store();
    ASSERT_FALSE(store);
    EXPECT_FALSE(Holds(store.error().message, kPassword)) << store.error().message;
  }
}

// --- Reading needs no write access ---

TEST(HistoryReadOnlyTest, MissingOrEmptyStore_IsNotMadeByReading) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string path;
    HistoryErrorKind kind;
    const char* words;
  };
  const std::string empty_file = folder.path() + "/empty.sqlite";
  std::ofstream{empty_file};
  const std::vector<Case> cases{
      {"a missing file", folder.path() + "/typo.sqlite", HistoryErrorKind::Missing,
       "does not exist"},
      {"a missing folder", folder.path() + "/gone/h.sqlite", HistoryErrorKind::Missing,
       "does not exist"},
      {"an empty file", empty_file, HistoryErrorKind::Missing, "holds no history"},
      {"a folder", folder.path(), HistoryErrorKind::Unavailable, "it is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = OpenHistoryStore(c.path, HistoryAccess::ReadOnly);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().kind, c.kind) << store.error().message;
    EXPECT_TRUE(Holds(store.error().message, c.path)) << store.error().message;
    EXPECT_TRUE(Holds(store.error().message, c.words)) << store.error().message;
  }
  EXPECT_FALSE(fs::exists(folder.path() + "/typo.sqlite"));
  EXPECT_EQ(fs::file_size(empty_file), 0u);

  const TempFolder data;
  ScopedEnv data_home(kDataHomeVariable, data.path().c_str());
  auto store = OpenHistoryStore("", HistoryAccess::ReadOnly);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind, HistoryErrorKind::Missing);
  EXPECT_TRUE(fs::is_empty(data.path()));
}

// --- Against the tests' own PostgreSQL server ---

class HistoryPgLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    place_ = MakeHistoryPlace(HistoryBackend::PostgreSQL, why);
    if (!place_)
      GTEST_SKIP() << why;
  }
  std::unique_ptr<HistoryPlace> place_;
};

TEST_F(HistoryPgLoginTest, EachFailure_HasItsOwnKind_AndNoPassword) {
  struct Case {
    const char* name;
    std::string extra;  // parameters added to the place's URI: later ones win
    HistoryErrorKind kind;
  };
  const std::vector<Case> cases{
      {"an unknown role", "&user=tv7r45_nobody&password=S3CRETPW", HistoryErrorKind::LoginRefused},
      {"an unknown role, no password", "&user=tv7r45_nobody", HistoryErrorKind::LoginRefused},
      {"a wrong password", "&password=S3CRETPW", HistoryErrorKind::LoginRefused},
      // The server quotes the name back: its escape must not reach a terminal.
      {"a role named with an escape", "&user=%1B%5B2Jop%0Aforged", HistoryErrorKind::LoginRefused},
      // The server checks the password before the database: this one logs in with the right one.
      {"a missing database", "&dbname=tv7r45_nosuch", HistoryErrorKind::Missing},
      {"no server at the socket", "&host=/nonexistent-tv7r45&password=S3CRETPW",
       HistoryErrorKind::Unreachable},
  };
  const ScopedEnv no_password("PGPASSWORD", nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = OpenHistoryStore(place_->uri() + c.extra, HistoryAccess::ReadOnly);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().kind, c.kind) << store.error().message;
    EXPECT_FALSE(Holds(store.error().message, kPassword)) << store.error().message;
    EXPECT_TRUE(std::ranges::none_of(store.error().message, [](char ch) {
      return static_cast<unsigned char>(ch) < 0x20;
    })) << store.error().message;
  }
}

TEST_F(HistoryPgLoginTest, DatabaseWithoutHistory_IsNotMadeByReading) {
  auto store = OpenHistoryStore(place_->uri(), HistoryAccess::ReadOnly);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind, HistoryErrorKind::Missing) << store.error().message;
  std::int64_t tables = -1;
  ASSERT_TRUE(place_->raw()
                  .query("SELECT count(*) FROM pg_catalog.pg_tables "
                         "WHERE schemaname = current_schema()",
                         {}, [&](const SqlRow& row) { tables = row.integer(0); })
                  .ok());
  EXPECT_EQ(tables, 0);

  ASSERT_TRUE(OpenHistoryStore(place_->uri()).ok());
  auto reader = OpenHistoryStore(place_->uri(), HistoryAccess::ReadOnly);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto runs = reader.value()->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  EXPECT_TRUE(runs.value().empty());
}

}  // namespace
