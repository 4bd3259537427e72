// The history store on Windows: Windows' error codes read as the POSIX build's messages, the
// default store in the user's local application data, drive paths in sqlite:/// locations, paths
// beyond the code page, and a server location that asks for TLS in a build without it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "history/history_platform.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "tests/support/history_places.h"
#include "tests/support/history_store_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

TEST(HistoryWindowsTest, SystemErrors_DiskFullAndAccess_ReadAsOnPosix) {
  struct Case {
    const char* name;
    DWORD code;
    SystemFault fault;
    const char* text;  // nullptr: the system's own words, whatever they are
  };
  const std::vector<Case> cases{
      {"disk full", ERROR_DISK_FULL, SystemFault::DiskFull, "No space left on device"},
      {"handle disk full", ERROR_HANDLE_DISK_FULL, SystemFault::DiskFull,
       "No space left on device"},
      {"access denied", ERROR_ACCESS_DENIED, SystemFault::AccessDenied, "Permission denied"},
      {"sharing violation", ERROR_SHARING_VIOLATION, SystemFault::AccessDenied,
       "Permission denied"},
      {"path not found", ERROR_PATH_NOT_FOUND, SystemFault::Other, nullptr},
      {"a code the system does not know", 0x2000'0001, SystemFault::Other, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SystemError error = DescribeSystemError(static_cast<int>(c.code));
    EXPECT_EQ(error.fault, c.fault);
    if (c.text != nullptr) {
      EXPECT_EQ(error.text, c.text);
    }
    EXPECT_FALSE(error.text.empty());
    EXPECT_EQ(error.text.find_first_of("\r\n"), std::string::npos) << error.text;
  }
}

TEST(HistoryWindowsTest, DefaultPath_FollowsLocalAppData_ElseTheShellsFolder) {
  {
    const ScopedEnv data("LOCALAPPDATA", "C:\\Users\\op\\AppData\\Local");
    auto path = DefaultHistoryPath();
    ASSERT_TRUE(path.ok()) << path.error().message;
    EXPECT_EQ(fs::path(path.value()),
              fs::path("C:\\Users\\op\\AppData\\Local\\tv7r45\\history.sqlite"));
  }
  // Unset or not absolute: the folder Windows knows as the user's local application data.
  for (const char* value : {static_cast<const char*>(nullptr), "relative\\data"}) {
    SCOPED_TRACE(value != nullptr ? value : "(unset)");
    const ScopedEnv data("LOCALAPPDATA", value);
    auto path = DefaultHistoryPath();
    ASSERT_TRUE(path.ok()) << path.error().message;
    const fs::path file = Utf8Path(path.value());
    EXPECT_TRUE(file.is_absolute()) << path.value();
    EXPECT_EQ(file.filename(), "history.sqlite");
    EXPECT_EQ(file.parent_path().filename(), "tv7r45");
  }
  EXPECT_NE(HistoryLocationHelp().find("%LOCALAPPDATA%\\tv7r45\\history.sqlite"),
            std::string::npos);
}

TEST(HistoryWindowsTest, SqliteUris_TakeDrivePaths) {
  struct Case {
    const char* uri;
    std::optional<std::string> target;  // nullopt: refused
  };
  const std::vector<Case> cases{
      {"sqlite:///C:/tv7r45/h.sqlite", "C:/tv7r45/h.sqlite"},
      {"sqlite:///D:\\line\\h.sqlite", "D:\\line\\h.sqlite"},
      {"sqlite:///tv7r45/h.sqlite", std::nullopt},
      {"sqlite:///C:relative.sqlite", std::nullopt},
      {"C:\\stations\\h.sqlite", "C:\\stations\\h.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto location = ParseHistoryLocation(c.uri);
    ASSERT_EQ(location.ok(), c.target.has_value());
    if (location.ok()) {
      EXPECT_EQ(location.value().backend, HistoryBackend::SQLite);
      EXPECT_EQ(location.value().target, *c.target);
    } else {
      EXPECT_EQ(location.error().kind, HistoryErrorKind::BadLocation);
    }
  }
}

// A folder and a file named in Cyrillic: made, written and read back by their own names.
TEST(HistoryWindowsTest, PathsBeyondTheCodePage_StoreAndSpoolWork) {
  TempFolder folder;
  const std::string store_folder = folder.path() + "\\Журнал проверок";
  const std::string path = store_folder + "\\история.sqlite";
  fs::create_directory(Utf8Path(store_folder));
  {
    auto store = OpenHistoryStore(path);
    ASSERT_TRUE(store.ok()) << store.error().message;
    EXPECT_EQ(store.value()->location(), path);
    ASSERT_TRUE(store.value()->record_run(MakeRun("Плата-7", At("2026-01-01"), RunResult::Pass)));
  }
  EXPECT_TRUE(fs::is_regular_file(Utf8Path(path)));
  auto reader = OpenHistoryStore(path, HistoryAccess::ReadOnly);
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  auto runs = reader.value()->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  EXPECT_EQ(runs.value()[0].dut_id, "Плата-7");

  // A record the store cannot take waits in a spool under a Cyrillic name too.
  HistoryWriter writer(true, store_folder + "\\нет\\h.sqlite", store_folder + "\\очередь");
  const RecordOutcome spooled =
      writer.record(MakeRun("Плата-8", At("2026-01-02"), RunResult::Pass));
  EXPECT_EQ(spooled.fate, RecordFate::Spooled) << spooled.message;
  EXPECT_TRUE(fs::is_directory(Utf8Path(store_folder + "\\очередь")));
}

TEST(HistoryWindowsTest, PostgresAskingForTls_RefusedBeforeConnecting) {
  const ScopedEnv no_mode("PGSSLMODE", nullptr);
  struct Case {
    const char* location;
    const char* env_mode;  // PGSSLMODE
    bool refused;
  };
  const std::vector<Case> cases{
      {"postgresql://line:S3CRETPW@127.0.0.1:1/tv7r45?sslmode=require", nullptr, true},
      {"host=127.0.0.1 port=1 dbname=tv7r45 password=S3CRETPW sslmode=verify-full", nullptr, true},
      {"postgresql://line@127.0.0.1:1/tv7r45?sslmode=verify-ca", nullptr, true},
      {"postgresql://line@127.0.0.1:1/tv7r45", "require", true},
      {"postgresql://line@127.0.0.1:1/tv7r45?sslmode=prefer", "require", false},
      {"postgresql://line@127.0.0.1:1/tv7r45?sslmode=disable", nullptr, false},
      {"postgresql://line@127.0.0.1:1/tv7r45", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const ScopedEnv mode("PGSSLMODE", c.env_mode);
    auto location = ParseHistoryLocation(c.location);
    ASSERT_EQ(location.ok(), !c.refused);
    if (!c.refused)
      continue;
    EXPECT_EQ(location.error().kind, HistoryErrorKind::BadLocation);
    EXPECT_NE(location.error().message.find("no TLS in this build"), std::string::npos)
        << location.error().message;
    EXPECT_EQ(location.error().message.find("S3CRETPW"), std::string::npos)
        << location.error().message;
  }
}

}  // namespace
