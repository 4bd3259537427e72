// The history store's cases that need a POSIX system: writers in processes of their own, the
// default folder of the XDG rules, file modes and a file size limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "history/history_platform.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/history_store_fixture.h"
#include "tests/support/pg_test_server.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;

// Several processes, each with its own store, write at once; every record must be there.
TEST_P(HistoryStoreTest, ConcurrentWriterProcesses_EveryRecordKept) {
  // With 4 writers of 40 runs each, the store must hold 160 records at the end.
  constexpr int kWriters = 4;
  constexpr int kRunsEach = 40;
  // The gate opens for all writers at once, so that they also create the store together.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A read on the pipe ends only when every copy of the write end is closed, and fork gave
      // this process a copy too. Keeping it open would leave the child waiting for itself.
      close(gate[1]);
      char go;
      // Nothing is ever written to the pipe: the read returns 0 at end of file, and only a
      // negative result is an error.
      if (read(gate[0], &go, 1) < 0)
        _exit(3);
      // Opened after the fork, so that no two processes share a connection.
      auto store = OpenHistoryStore(place_->uri());
      if (!store.ok())
        _exit(2);
      int failures = 0;
      for (int i = 0; i < kRunsEach; ++i) {
        // The writer's hour plus the run's millisecond gives each of the 160 runs a start of its
        // own: writer 2, run 5 starts at 02:00:00.005.
        const auto started = At("2026-04-01T00:00:00Z") + hours(w) + milliseconds(i);
        failures += store.value()->record_run(
                        MakeRun("W" + std::to_string(w), started, RunResult::Pass, false, i))
                        ? 0
                        : 1;
      }
      // _exit skips the exit handlers and stream buffers copied from the parent, so the child does
      // not act as a second test program. Codes: 1 for a refused record, 2 for a store that did
      // not open, 3 for a failed read.
      _exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // every writer's read returns now
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a writer lost records or could not open the store (status " << status << ")";
  }

  auto store = Open(*place_);
  ASSERT_TRUE(store);
  auto runs = store->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  EXPECT_EQ(runs.value().size(), static_cast<std::size_t>(kWriters * kRunsEach));
  for (int w = 0; w < kWriters; ++w) {
    auto mine = store->query_runs({.dut_id = "W" + std::to_string(w)});
    ASSERT_TRUE(mine.ok());
    ASSERT_EQ(mine.value().size(), static_cast<std::size_t>(kRunsEach));
    // The step count shows a run that was kept without all of its steps, which the counts of runs
    // above cannot.
    for (const SelfTestRun& run : mine.value())
      EXPECT_EQ(run.steps.size(), static_cast<std::size_t>(kPlanSteps));
  }
}

TEST(HistoryLocationTest, DefaultPath_FollowsXdgDataHome_ElseHome) {
  struct Case {
    const char* xdg;
    const char* expected;
  };
  // An absolute XDG_DATA_HOME is used with the program's folder and file name added. Unset or
  // relative, it gives way to .local/share under HOME.
  const std::vector<Case> cases{
      {"/data/me", "/data/me/tv7r45/history.sqlite"},
      {nullptr, "/home/op/.local/share/tv7r45/history.sqlite"},
      {"", "/home/op/.local/share/tv7r45/history.sqlite"},
      {"relative/data", "/home/op/.local/share/tv7r45/history.sqlite"},
  };
  // A fixed HOME keeps the expected paths independent of the account that runs the test.
  ScopedEnv home("HOME", "/home/op");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg != nullptr ? c.xdg : "(unset)");
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    auto path = DefaultHistoryPath();
    ASSERT_TRUE(path.ok()) << path.error().message;
    EXPECT_EQ(path.value(), c.expected);
    // Parsing has to reach the same path as DefaultHistoryPath and mark it as the default.
    auto location = ParseHistoryLocation("");
    ASSERT_TRUE(location.ok());
    EXPECT_TRUE(location.value().is_default);
    EXPECT_EQ(location.value().target, c.expected);
  }
}

// A used-up quota counts as a full disk and a read-only file system as denied access; ENOENT
// stands for the errors that are neither.
TEST(HistorySqliteTest, SystemErrors_DiskFullAndAccess_AreToldApart) {
  struct Case {
    int code;
    SystemFault fault;
  };
  const std::vector<Case> cases{
      {ENOSPC, SystemFault::DiskFull},     {EDQUOT, SystemFault::DiskFull},
      {EACCES, SystemFault::AccessDenied}, {EPERM, SystemFault::AccessDenied},
      {EROFS, SystemFault::AccessDenied},  {ENOENT, SystemFault::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const SystemError error = DescribeSystemError(c.code);
    EXPECT_EQ(error.fault, c.fault);
    EXPECT_EQ(error.text, std::strerror(c.code));
  }
}

TEST(HistorySqliteTest, FileSystemThatTakesNoFiles_GivesAClearError) {
  // /proc refuses new files even to root, so this case also runs where
  // ReadOnlyFolder_GivesAClearError is skipped.
  const std::string path = "/proc/tv7r45-history.sqlite";
  auto store = OpenHistoryStore(path);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind, HistoryErrorKind::Unavailable) << store.error().message;
  EXPECT_NE(store.error().message.find(path), std::string::npos) << store.error().message;
  EXPECT_NE(store.error().message.find("cannot be opened"), std::string::npos)
      << store.error().message;
}

TEST(HistorySqliteTest, ReadOnlyFolder_GivesAClearError) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders; the /proc case covers this as root";
  TempFolder folder;
  // Read and execute without write: the folder can be entered and listed, but no file can be
  // created in it.
  fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const std::string path = folder.path() + "/h.sqlite";
  auto store = OpenHistoryStore(path);
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().kind, HistoryErrorKind::Unavailable);
  EXPECT_NE(store.error().message.find(path), std::string::npos) << store.error().message;
}

// The disk refusing to let the store grow under a running station (here a file size limit on the
// writer): the record is refused as a whole with a message, and what was kept before stays.
TEST(HistorySqliteTest, StoreCannotGrow_RecordRefusedWholly_EarlierRecordsKept) {
  TempFolder folder;
  const std::string path = folder.path() + "/h.sqlite";
  {
    // The block closes this store before the child starts, because an SQLite connection must not
    // be carried into another process.
    auto store = OpenHistoryStore(path);
    ASSERT_TRUE(store.ok()) << store.error().message;
    ASSERT_TRUE(store.value()->record_run(MakeRun("KEPT", At("2026-01-01"), RunResult::Pass)));
  }
  // The returned number becomes the child's exit code: 0 for the expected refusal, 1 if the record
  // was accepted, 2 if the store did not open, 3 for another kind of error. The limit is set in
  // the child, so the test's own process can still write.
  const ChildReport child = RunInChild([&path](std::string& message) {
    auto store = OpenHistoryStore(path);
    if (!store.ok())
      return 2;
    // No file of this process may grow past what it has now.
    signal(SIGXFSZ, SIG_IGN);
    std::error_code error;
    // In SQLite's write-ahead mode a commit is appended to the -wal file, so its present size is
    // the limit that stops the next record. When the size cannot be read the limit is 0.
    const auto size = static_cast<rlim_t>(fs::file_size(path + "-wal", error));
    const rlimit limit{error ? 0 : size, RLIM_INFINITY};
    // A write past this limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, which the store can report.
    setrlimit(RLIMIT_FSIZE, &limit);
    auto id = store.value()->record_run(MakeRun("LOST", At("2026-01-02"), RunResult::Pass));
    if (id.ok())
      return 1;
    message = id.error().message;
    return id.error().kind == HistoryErrorKind::WriteFailed ? 0 : 3;
  });
  ASSERT_EQ(child.exit_code, 0) << child.message;
  EXPECT_NE(child.message.find("the self-test run was not recorded in " + path), std::string::npos)
      << child.message;

  // Opened again without the limit: the refused record must have left neither a run nor a store
  // that no longer opens.
  auto store = OpenHistoryStore(path);
  ASSERT_TRUE(store.ok()) << store.error().message;
  auto runs = store.value()->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  EXPECT_EQ(runs.value()[0].dut_id, "KEPT");
}

// A PostgreSQL server of the test's own, halted and resumed by the test server's script.
class OwnPgServer {
 public:
  // state_ is built from folder_, so folder_ has to stay declared before it.
  OwnPgServer() : state_(fs::path(folder_.path()) / "server") {
    // Tied to this test's process, so that it goes however the test ends.
    Script("TV7R45_PG_OWNER=" + std::to_string(getpid()), "start");
    // A server that did not start shows here as an empty uri, with the reason in unavailable; the
    // test then skips.
    server_ = ReadPgTestServer(state_);
  }
  // The body runs before the members are destroyed, so the server is stopped while its folder
  // still exists.
  ~OwnPgServer() { Script({}, "stop"); }
  // A copy would stop the same server a second time, under the object still using it.
  OwnPgServer(const OwnPgServer&) = delete;
  OwnPgServer& operator=(const OwnPgServer&) = delete;

  const PgTestServer& server() const { return server_; }
  int halt() const { return Script({}, "halt"); }
  int resume() const { return Script({}, "resume"); }

 private:
  // Builds a shell line of the form NAME=value script action 'folder', with the quotes keeping a
  // folder name with spaces in one piece. The result is that of system(), where 0 means the script
  // succeeded.
  int Script(const std::string& env, const char* action) const {
    const std::string command = env + " " + TV7R45_PG_SERVER_SCRIPT + " " + action + " '" +
                                state_.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str());
  }

  TempFolder folder_;
  fs::path state_;
  PgTestServer server_;
};

// The server halted mid-way: the records wait in the spool in the order they were taken, and go,
// each once and in that order, when it is back.
TEST(HistoryPgServerTest, ServerHalted_RecordsWaitInOrder_ThenGoOnce) {
  const OwnPgServer own;
  if (own.server().uri.empty())
    GTEST_SKIP() << own.server().unavailable;
  const std::string& uri = own.server().uri;
  TempFolder spool;
  HistoryWriter writer(true, uri, spool.path());
  std::vector<SelfTestRun> runs;
  for (int minute = 1; minute <= 3; ++minute) {
    runs.push_back(MakeRun("DUT-" + std::to_string(minute),
                           At("2026-03-01T08:00:00Z") + std::chrono::minutes(minute),
                           RunResult::Pass, false, minute));
    // Set here rather than left to the writer, so that the uids read back at the end can be
    // compared with these.
    runs.back().uid = MakeRecordUid();
  }
  EXPECT_EQ(writer.record(runs[0]).fate, RecordFate::Kept);
  ASSERT_EQ(own.halt(), 0);
  EXPECT_EQ(writer.record(runs[1]).fate, RecordFate::Spooled);
  EXPECT_EQ(writer.record(runs[2]).fate, RecordFate::Spooled);
  // A sync against the halted server reports the error and leaves both records waiting; neither is
  // set aside as unusable.
  SyncOutcome sent = writer.sync();
  EXPECT_TRUE(sent.error);
  EXPECT_EQ(sent.forwarded, 0u);
  EXPECT_EQ(sent.waiting, 2u);
  EXPECT_EQ(sent.set_aside, 0u);

  ASSERT_EQ(own.resume(), 0);
  sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  EXPECT_EQ(sent.forwarded, 2u);
  EXPECT_EQ(sent.waiting, 0u);
  auto store = OpenHistoryStore(uri, HistoryAccess::ReadOnly);
  ASSERT_TRUE(store.ok()) << store.error().message;
  HistoryQuery oldest_first;
  oldest_first.oldest_first = true;
  auto kept = store.value()->query_runs(oldest_first);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  std::vector<std::string> uids;
  for (const SelfTestRun& run : kept.value())
    uids.push_back(run.uid);
  // Comparing the whole list also finds a record sent twice, since it would then have more than
  // three entries.
  EXPECT_EQ(uids, (std::vector<std::string>{runs[0].uid, runs[1].uid, runs[2].uid}));
}

}  // namespace
