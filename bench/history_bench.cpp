// The history store's costs, in SQLite and in PostgreSQL: recording one whole-plan (23-step) run,
// querying one unit's runs out of 100,000 stored, and the summary of a line's 100,000 runs. The
// PostgreSQL figures use a throwaway server started by scripts/pg_test_server.sh; without one
// they are skipped.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/iso_time.h"
#include "bench/bench_main.h"
#include "bench/line_month.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "history/pg_connection.h"
#include "history/record_spool.h"
#include "history/sqlite_db.h"
#include "history/summary_query.h"
#include "tests/support/pg_test_server.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlanSteps = 23;
constexpr int kStoredRuns = 100'000;
constexpr int kUnits = 1'000;  // so one unit has 100 runs

std::string pg_server_uri;  // empty: no server
std::string pg_unavailable = "no PostgreSQL server";
std::string scratch;  // a temporary folder of this run

// prefix followed by number ("DUT-7").
std::string Numbered(std::string_view prefix, int number) {
  std::string text(prefix);
  text += std::to_string(number);
  return text;
}

SelfTestRun WholePlanRun(int number) {
  SelfTestRun run;
  run.station = "bench-1";
  run.program_version = "2.6.0";
  run.board_path = "/dev/hidraw0";
  run.app_version = "4.12";
  run.dut_id = Numbered("DUT-", number % kUnits);
  run.started = *ParseIsoTime("2026-01-01T00:00:00Z") + std::chrono::seconds(number);
  run.finished = run.started + std::chrono::seconds(12);
  run.settle_ms = 20;
  for (int n = 1; n <= kPlanSteps; ++n)
    run.steps.push_back({1,
                         n,
                         Numbered("K", n),
                         Numbered("X", n),
                         StepVerdict::Pass,
                         0xFFFFFFFFu,
                         0xFFFFFFFFu,
                         0xFFFFFFFEu,
                         0xFFFFFFFFu,
                         {}});
  return run;
}

// A new empty store of the backend's kind: a file, or a schema of its own on the server.
std::string NewStoreUri(HistoryBackend backend) {
  static int count = 0;
  ++count;
  if (backend == HistoryBackend::SQLite)
    return scratch + "/history-" + std::to_string(count) + ".sqlite";
  const std::string schema = "bench" + std::to_string(count);
  SqlStatus status;
  std::string where;
  auto db = PgConnection::Connect(pg_server_uri, status, where);
  if (db)
    (void)db->exec("CREATE SCHEMA " + schema);
  return pg_server_uri + "&options=-csearch_path%3D" + schema;
}

std::unique_ptr<HistoryStore> OpenOrSkip(benchmark::State& state, HistoryBackend backend,
                                         std::string& uri) {
  if (backend == HistoryBackend::PostgreSQL && pg_server_uri.empty()) {
    state.SkipWithError(pg_unavailable.c_str());
    return nullptr;
  }
  uri = NewStoreUri(backend);
  auto store = OpenHistoryStore(uri);
  if (!store) {
    state.SkipWithError(store.error().message.c_str());
    return nullptr;
  }
  return std::move(store.value());
}

void BM_RecordRun(benchmark::State& state) {
  const auto backend = static_cast<HistoryBackend>(state.range(0));
  std::string uri;
  auto store = OpenOrSkip(state, backend, uri);
  if (!store)
    return;
  const SelfTestRun run = WholePlanRun(1);
  for (auto _ : state) {
    if (!store->record_run(run)) {
      state.SkipWithError("a record was not kept");
      break;
    }
  }
}
BENCHMARK(BM_RecordRun)
    ->ArgName("postgres")
    ->Arg(static_cast<int>(HistoryBackend::SQLite))
    ->Arg(static_cast<int>(HistoryBackend::PostgreSQL))
    ->Unit(benchmark::kMicrosecond);

// How a store is filled: a script run once, then (PostgreSQL) one statement over the runs $1 to
// $2 run a slice at a time, then a script run after it.
struct FillScript {
  std::string before;
  std::string_view per_runs_slice;
  std::string after;
};
constexpr int kFillSliceRuns = 10'000;

// Fills a new store with kStoredRuns whole-plan runs (kUnits units, unless script makes them its
// own way) straight in SQL: through record_run it would take minutes on the server.
bool Fill(HistoryBackend backend, const std::string& uri, FillScript script = {}) {
  SqlStatus status;
  std::unique_ptr<SqlConnection> db;
  if (backend == HistoryBackend::SQLite) {
    db = SqliteConnection::Open(uri, status);
  } else {
    std::string where;
    db = PgConnection::Connect(uri, status, where);
  }
  if (!db)
    return false;
  const std::string runs = std::to_string(kStoredRuns);
  const std::string units = std::to_string(kUnits);
  const std::string sqlite_fill =
      "WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < " + runs +
      ") INSERT INTO runs (station, program_version, board_path, firmware, app_version, dut_id,"
      " simulated, started, finished, settle_ms, result) SELECT 'bench-1', '2.6.0',"
      " '/dev/hidraw0', 'application', '4.12', 'DUT-' || (n % " +
      units +
      "), 0, strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || n || ' seconds'),"
      " strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || (n + 12) || ' seconds'), 20, 'pass'"
      " FROM i;"
      "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 23)"
      " INSERT INTO steps SELECT r.id, s.n, 1, s.n, 'K' || s.n, 'X' || s.n, 'pass',"
      " 4294967295, 4294967295, 4294967294, 4294967295 FROM runs r, s;";
  const std::string pg_fill =
      "INSERT INTO runs (station, program_version, board_path, firmware, app_version, dut_id,"
      " simulated, started, finished, settle_ms, result) SELECT 'bench-1', '2.6.0',"
      " '/dev/hidraw0', 'application', '4.12', 'DUT-' || (n % " +
      units +
      "), 0, to_char(timestamp '2026-01-01' + n * interval '1 second',"
      " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), to_char(timestamp '2026-01-01' + (n + 12) *"
      " interval '1 second', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 20, 'pass'"
      " FROM generate_series(1, " +
      runs + ") n;";
  constexpr std::string_view pg_steps =
      "INSERT INTO steps SELECT r.id, s, 1, s, 'K' || s, 'X' || s, 'pass', 4294967295,"
      " 4294967295, 4294967294, 4294967295 FROM runs r, generate_series(1, 23) s"
      " WHERE r.id BETWEEN $1 AND $2";
  if (script.before.empty()) {
    if (backend == HistoryBackend::SQLite)
      script = {.before = sqlite_fill, .per_runs_slice = {}, .after = {}};
    else
      script = {.before = pg_fill, .per_runs_slice = pg_steps, .after = "ANALYZE;"};
  }
  if (!db->begin_write().ok())
    return false;
  status = db->exec(script.before);
  for (int first = 1; status.ok() && !script.per_runs_slice.empty() && first <= kStoredRuns;
       first += kFillSliceRuns) {
    const SqlValue bounds[] = {std::int64_t{first}, std::int64_t{first + kFillSliceRuns - 1}};
    status = db->query(script.per_runs_slice, bounds, [](const SqlRow&) {});
  }
  if (status.ok() && !script.after.empty())
    status = db->exec(script.after);
  if (!status.ok()) {
    std::fprintf(stderr, "fill: %s\n", status.message.c_str());
    return false;
  }
  // The server's own vacuum would have been by: without it every index scan reads the table too.
  return db->commit().ok() &&
         db->exec(backend == HistoryBackend::PostgreSQL ? "VACUUM ANALYZE" : "ANALYZE").ok();
}

void BM_QueryOneUnit(benchmark::State& state) {
  const auto backend = static_cast<HistoryBackend>(state.range(0));
  std::string uri;
  auto store = OpenOrSkip(state, backend, uri);
  if (!store)
    return;
  if (!Fill(backend, uri)) {
    state.SkipWithError("the store could not be filled");
    return;
  }
  int unit = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    auto runs = store->query_runs({.dut_id = Numbered("DUT-", unit++ % kUnits)});
    if (!runs) {
      state.SkipWithError(runs.error().message.c_str());
      break;
    }
    found += runs.value().size();
  }
  state.counters["runs/query"] =
      benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
  state.counters["stored"] = kStoredRuns;
}
BENCHMARK(BM_QueryOneUnit)
    ->ArgName("postgres")
    ->Arg(static_cast<int>(HistoryBackend::SQLite))
    ->Arg(static_cast<int>(HistoryBackend::PostgreSQL))
    ->Unit(benchmark::kMillisecond);

static_assert(kStoredRuns == kLineMonthRuns, "the line's scripts make kStoredRuns runs");

// What a summary is asked in the figures: everything, the yield by day, one day of the month.
struct SummaryCase {
  const char* name;
  SummaryRequest request;
};
const SummaryCase kSummaryCases[] = {
    {"all", {}},
    {"by_day", {.by = SummaryGrouping::Day}},
    {"one_day", {.since = *ParseIsoTime("2026-01-20"), .until = *ParseIsoTime("2026-01-21")}},
};

// The filled store of each backend, shared by the cases; empty until made.
std::string& SummaryStore(HistoryBackend backend) {
  static std::string filled[2];
  return filled[static_cast<int>(backend)];
}

void BM_Summary(benchmark::State& state) {
  const auto backend = static_cast<HistoryBackend>(state.range(0));
  const SummaryCase& asked = kSummaryCases[state.range(1)];
  std::string& uri = SummaryStore(backend);
  std::unique_ptr<HistoryStore> store;
  if (uri.empty()) {
    store = OpenOrSkip(state, backend, uri);
    if (!store)
      return;
    const FillScript script =
        backend == HistoryBackend::SQLite
            ? FillScript{.before = std::string(kLineSqlite) + std::string(kLineFindings),
                         .per_runs_slice = {},
                         .after = {}}
            : FillScript{.before = std::string(kLinePgRuns),
                         .per_runs_slice = kLinePgSteps,
                         .after = std::string(kLineFindings) + std::string(kPgAnalyze)};
    if (!Fill(backend, uri, script)) {
      state.SkipWithError("the store could not be filled");
      uri.clear();
      return;
    }
  } else {
    auto opened = OpenHistoryStore(uri, HistoryAccess::ReadOnly);
    if (!opened) {
      state.SkipWithError(opened.error().message.c_str());
      return;
    }
    store = std::move(opened.value());
  }
  // Once before the figures: the first reading after the fill finds nothing in the caches.
  (void)store->summary(asked.request);
  std::size_t runs = 0;
  for (auto _ : state) {
    auto summary = store->summary(asked.request);
    if (!summary) {
      state.SkipWithError(summary.error().message.c_str());
      break;
    }
    runs = summary.value().total.whole_plan_runs;
    benchmark::DoNotOptimize(summary.value());
  }
  state.SetLabel(asked.name);
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_Summary)
    ->ArgNames({"postgres", "case"})
    ->ArgsProduct({{static_cast<int>(HistoryBackend::SQLite),
                    static_cast<int>(HistoryBackend::PostgreSQL)},
                   {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// Of the summary above, the reading of its rows alone (the rest is the figures made of them).
void BM_SummaryRows(benchmark::State& state) {
  const auto backend = static_cast<HistoryBackend>(state.range(0));
  const SummaryCase& asked = kSummaryCases[state.range(1)];
  const std::string& uri = SummaryStore(backend);
  if (uri.empty()) {
    state.SkipWithError("no filled store (BM_Summary makes it)");
    return;
  }
  SqlStatus status;
  std::string where;
  std::unique_ptr<SqlConnection> db;
  if (backend == HistoryBackend::SQLite)
    db = SqliteConnection::Open(uri, status);
  else
    db = PgConnection::Connect(uri, status, where);
  if (!db) {
    state.SkipWithError(status.message.c_str());
    return;
  }
  for (auto _ : state) {
    auto rows = ReadSummaryRows(*db, uri, asked.request);
    if (!rows) {
      state.SkipWithError(rows.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(rows.value());
  }
  state.SetLabel(asked.name);
}
BENCHMARK(BM_SummaryRows)
    ->ArgNames({"postgres", "case"})
    ->ArgsProduct({{static_cast<int>(HistoryBackend::SQLite),
                    static_cast<int>(HistoryBackend::PostgreSQL)},
                   {0, 2}})
    ->Unit(benchmark::kMillisecond);

// Forwards kSpooled records from the local spool to a store, as a station does when its server
// is back after an outage.
constexpr int kSpooled = 1'000;

void BM_ForwardSpool(benchmark::State& state) {
  const auto backend = static_cast<HistoryBackend>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string uri;
    auto store = OpenOrSkip(state, backend, uri);
    if (!store)
      return;
    const std::string folder = scratch + "/spool-" + std::to_string(++round);
    {
      auto spool = RecordSpool::Open(uri, folder);
      if (!spool) {
        state.SkipWithError(spool.error().message.c_str());
        return;
      }
      for (int i = 0; i < kSpooled; ++i) {
        SelfTestRun run = WholePlanRun(i);
        run.uid = MakeRecordUid();
        if (!spool.value()->keep(run)) {
          state.SkipWithError("the spool did not keep a record");
          return;
        }
      }
    }
    HistoryWriter writer(true, uri, folder);
    state.ResumeTiming();
    const SyncOutcome sent = writer.sync();
    if (sent.forwarded != static_cast<std::size_t>(kSpooled) || sent.error) {
      state.SkipWithError(
          ("forwarding stopped: " + (sent.error ? sent.error->message : std::string{})).c_str());
      return;
    }
  }
  state.counters["records"] = kSpooled;
}
BENCHMARK(BM_ForwardSpool)
    ->ArgName("postgres")
    ->Arg(static_cast<int>(HistoryBackend::SQLite))
    ->Arg(static_cast<int>(HistoryBackend::PostgreSQL))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!ReadBenchmarkOptions(&argc, argv))
    return 1;
  std::string folder = (fs::temp_directory_path() / "tv7r45-history-bench.XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  scratch = folder;
  const std::string state = scratch + "/pg";
  // The server goes with this program however it ends (Ctrl-C midway too).
  // Paths in single quotes, so that a temporary folder with blanks in its name still serves.
  const std::string server = "TV7R45_PG_OWNER=" + std::to_string(getpid()) + " '" +
                             std::string(TV7R45_PG_SERVER_SCRIPT) + "' ";
  const std::string quoted_state = "'" + state + "'";
  if (std::system((server + "start " + quoted_state).c_str()) == 0) {
    const PgTestServer server = ReadPgTestServer(state);
    pg_server_uri = server.uri;
    if (pg_server_uri.empty())
      pg_unavailable = "no PostgreSQL server: " + server.unavailable;
  }
  const int code =
      RunBenchmarksWithRatios({{"PostgreSQL / SQLite, recording a 23-step run",
                                "BM_RecordRun/postgres:1", "BM_RecordRun/postgres:0"},
                               {"PostgreSQL / SQLite, summary of 100,000 runs",
                                "BM_Summary/postgres:1/case:0", "BM_Summary/postgres:0/case:0"}});
  (void)std::system((server + "stop " + quoted_state).c_str());
  std::error_code error;
  fs::remove_all(scratch, error);
  return code;
}
