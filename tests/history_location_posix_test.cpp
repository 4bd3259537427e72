// Reading a store without write access, as a user who owns none of its files: needs POSIX
// processes and file modes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "history/history_store.h"
#include "tests/support/child_process.h"
#include "tests/support/history_places.h"

namespace {

namespace fs = std::filesystem;

SelfTestRun StoredRun(const char* dut_id) {
  SelfTestRun run;
  run.station = "bench-1";
  run.program_version = "test";
  run.board_path = "sim:/board0";
  run.dut_id = dut_id;
  run.started = *ParseIsoTime("2026-01-01T08:00:00Z");
  run.finished = run.started + std::chrono::seconds(5);
  run.result = RunResult::Pass;
  return run;
}

// A store with one run in it, closed again.
std::string MakeStore(const std::string& folder) {
  const std::string path = folder + "/history.sqlite";
  auto store = OpenHistoryStore(path);
  EXPECT_TRUE(store.ok()) << store.error().message;
  EXPECT_TRUE(store.value()->record_run(StoredRun("RO-1")).ok());
  return path;
}

// What a reading of the store found: empty when it listed the one run.
std::string ReadOneRun(const std::string& path) {
  auto store = OpenHistoryStore(path, HistoryAccess::ReadOnly);
  if (!store)
    return store.error().message;
  auto runs = store.value()->query_runs({});
  if (!runs)
    return runs.error().message;
  if (runs.value().size() != 1 || runs.value()[0].dut_id != "RO-1")
    return "found " + std::to_string(runs.value().size()) + " runs";
  return {};
}

TEST(HistoryReadOnlyTest, StoreWithoutWriteAccess_IsListed) {
  struct Case {
    const char* name;
    fs::perms file;
    fs::perms folder;
  };
  using fs::perms;
  const perms everyone_reads = perms::owner_read | perms::group_read | perms::others_read;
  const perms everyone_enters = perms::owner_exec | perms::group_exec | perms::others_exec;
  const std::vector<Case> cases{
      {"a read-only file in a folder open to all", everyone_reads, perms::all},
      {"a read-only file in a read-only folder", everyone_reads, everyone_reads | everyone_enters},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder base;
    fs::permissions(base.path(), perms::all);
    const std::string folder = base.path() + "/store";
    fs::create_directory(folder);
    const std::string path = MakeStore(folder);
    fs::permissions(path, c.file);
    fs::permissions(folder, c.folder);
    EXPECT_EQ(AsAnotherUser([&] { return ReadOneRun(path); }), "");
    fs::permissions(folder, perms::owner_all, fs::perm_options::add);
  }
}

}  // namespace
