// The store's readers against rows written behind the program's back, on both backends: a stored
// word this program does not know is shown by every reader as it stands (the listings, the
// summary, the dashboard's API), the summary counts such runs apart, and every other row reads
// as before; the API's answers come a page at a time and bounded. And against a server whose
// owner holds a lock: the readers say the store is busy, not that it cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/pg_connection.h"
#include "report/history_format.h"
#include "report/junit_writer.h"
#include "report/summary_format.h"
#include "tests/support/dashboard_line.h"
#include "tests/support/history_store_fixture.h"
#include "tests/support/resource_use.h"
#include "web/dashboard.h"
#include "web/dashboard_params.h"

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kHostileRun = kDashboardWornRun;

// The dashboard's answer to a GET from its own machine, straight from its handlers.
std::pair<int, Json> Get(Dashboard& dashboard, const std::string& path,
                         std::vector<std::pair<std::string, std::string>> params = {}) {
  WebRequest request;
  request.method = "GET";
  request.path = path;
  request.params = std::move(params);
  request.host = "127.0.0.1";
  const WebResponse answer = dashboard.respond(request);
  return {answer.status, Json::parse(answer.body, nullptr, false)};
}

const std::vector<std::pair<std::string, std::string>> kWholeLine = {
    {"since", kDashboardLineSince}, {"until", kDashboardLineUntil}, {"include_simulated", "1"}};

SummaryRequest WholeLine() {
  SummaryRequest request;
  request.since = At(kDashboardLineSince);
  request.until = At(kDashboardLineUntil);
  request.include_simulated = true;
  return request;
}

// Every listed run but the hostile one, each as its JSON text.
std::vector<std::string> OtherRuns(const Json& runs) {
  std::vector<std::string> texts;
  for (const Json& run : runs) {
    if (run["id"] != kHostileRun)
      texts.push_back(run.dump());
  }
  return texts;
}

// The run's entry in /api/runs.
Json ListedRun(const Json& body) {
  for (const Json& station : body["stations"])
    for (const Json& run : station["runs"])
      if (run["id"] == kHostileRun)
        return run;
  return nullptr;
}

class StoredWordsTest : public HistoryStoreTest {};

TEST_P(StoredWordsTest, UnknownWordInARun_ShownAsItStands_OtherRowsAsBefore) {
  struct Case {
    const char* name;
    std::string sql;                // applied to kHostileRun
    Json::json_pointer in_listing;  // where history --json shows the word
    const char* word;
    bool in_table;                  // the listing's table and CSV show it too
    bool in_api_line;               // a line of /api/runs shows it
    Json::json_pointer in_api_run;  // where /api/runs/<id> shows it; empty: not shown
    std::size_t unknown_runs;       // the summary's count apart
    const char* junit_error;        // the JUnit case that names it; nullptr: none
  };
  const std::string id = std::to_string(kHostileRun);
  const std::vector<Case> cases{
      {"run result", "UPDATE runs SET result = 'bogus' WHERE id = " + id,
       Json::json_pointer("/result"), "bogus", true, true, Json::json_pointer("/result"), 1,
       "the stored result \"bogus\" is not one this program knows"},
      {"run coverage", "UPDATE runs SET coverage = 'sideways' WHERE id = " + id,
       Json::json_pointer("/coverage"), "sideways", false, true, Json::json_pointer("/coverage"), 1,
       "the stored coverage \"sideways\" is not one this program knows"},
      {"firmware", "UPDATE runs SET firmware = 'toaster' WHERE id = " + id,
       Json::json_pointer("/firmware"), "toaster", true, false, Json::json_pointer(), 0, nullptr},
      {"program", "UPDATE runs SET program = 'robot' WHERE id = " + id,
       Json::json_pointer("/program"), "robot", false, false, Json::json_pointer(), 0, nullptr},
      {"step verdict", "UPDATE steps SET result = 'maybe' WHERE run_id = " + id + " AND seq = 3",
       Json::json_pointer("/steps/2/result"), "maybe", false, false,
       Json::json_pointer("/steps/2/result"), 0,
       "step 3: the stored verdict \"maybe\" is not one this program knows"},
      {"finding kind", "UPDATE findings SET kind = '<b>odd</b>' WHERE run_id = " + id,
       Json::json_pointer("/findings/0/kind"), "<b>odd</b>", false, false,
       Json::json_pointer("/findings/0/kind"), 0, nullptr},
      {"finding line side", "UPDATE finding_lines SET side = 'up' WHERE run_id = " + id,
       Json::json_pointer(), "", false, false, Json::json_pointer(), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto place = NewPlace();
    ASSERT_TRUE(place);
    auto store = Open(*place);
    ASSERT_TRUE(store);
    for (const SelfTestRun& run : DashboardLine())
      ASSERT_TRUE(store->record_run(run).ok());
    StoreAccess access(place->uri());
    Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
    const auto listing = [&] {
      auto runs = store->query_runs({});
      EXPECT_TRUE(runs.ok()) << runs.error().message;
      return runs.ok() ? runs.value() : std::vector<SelfTestRun>{};
    };
    const Json before = Json::parse(FormatRunsListingJson(listing(), std::nullopt))["runs"];
    const auto [before_status, before_api] =
        Get(dashboard, "/api/runs", {{"include_simulated", "1"}});
    ASSERT_EQ(before_status, 200);
    auto before_summary = store->summary(WholeLine());
    ASSERT_TRUE(before_summary.ok());

    ASSERT_TRUE(place->raw().exec(c.sql).ok());

    // history: every format reads the store, the word where the format shows it.
    const std::vector<SelfTestRun> runs = listing();
    const Json after = Json::parse(FormatRunsListingJson(runs, std::nullopt))["runs"];
    EXPECT_EQ(OtherRuns(after), OtherRuns(before));
    const auto hostile =
        std::ranges::find_if(after, [](const Json& listed) { return listed["id"] == kHostileRun; });
    ASSERT_NE(hostile, after.end());
    if (!c.in_listing.empty()) {
      EXPECT_EQ((*hostile)[c.in_listing], c.word);
    }
    const std::string table = FormatRunsTable(runs);
    const std::string csv = FormatRunsCsv(runs);
    EXPECT_EQ(table.find(c.word) != std::string::npos && *c.word != '\0', c.in_table) << table;
    EXPECT_EQ(csv.find(c.word) != std::string::npos && *c.word != '\0', c.in_table) << csv;
    const auto run = std::ranges::find(runs, kHostileRun, &SelfTestRun::id);
    ASSERT_NE(run, runs.end());
    const std::string junit = FormatRunJUnit(*run);
    if (c.junit_error != nullptr) {
      EXPECT_NE(junit.find(c.junit_error), std::string::npos) << junit;
    } else {
      EXPECT_EQ(junit.find("<error"), std::string::npos) << junit;
    }

    // history summary: the run counted apart, in no other figure.
    auto summary = store->summary(WholeLine());
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    EXPECT_EQ(summary.value().unknown_runs, c.unknown_runs);
    const std::string text = FormatSummaryText(summary.value(), std::nullopt);
    EXPECT_EQ(text.find("Unknown: 1 run holds") != std::string::npos, c.unknown_runs == 1) << text;
    if (c.unknown_runs == 0) {
      EXPECT_EQ(summary.value().total, before_summary.value().total);
    } else {
      EXPECT_EQ(summary.value().total.whole_plan_runs + 1,
                before_summary.value().total.whole_plan_runs);
    }

    // The dashboard's API: every request answered, the word where the page shows it.
    const auto [runs_status, api_runs] = Get(dashboard, "/api/runs", {{"include_simulated", "1"}});
    ASSERT_EQ(runs_status, 200) << api_runs;
    if (c.in_api_line) {
      EXPECT_EQ(ListedRun(api_runs)[c.in_listing], c.word);
    } else {
      EXPECT_EQ(ListedRun(api_runs), ListedRun(before_api));
    }
    const auto [summary_status, api_summary] = Get(dashboard, "/api/summary", kWholeLine);
    ASSERT_EQ(summary_status, 200) << api_summary;
    EXPECT_EQ(api_summary.value("unknown_runs", std::size_t{0}), c.unknown_runs);
    const auto [run_status, api_run] = Get(dashboard, "/api/runs/" + id);
    ASSERT_EQ(run_status, 200) << api_run;
    if (!c.in_api_run.empty()) {
      EXPECT_EQ(api_run[c.in_api_run], c.word);
    }
  }
}

TEST_P(StoredWordsTest, UnknownWordInAFlash_ShownAsItStands_OtherFlashesAsBefore) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  const FlashRecord good = MakeFlash("U1", At("2026-12-01T08:00:00Z"), FlashResult::Verified);
  ASSERT_TRUE(store->record_flash(good).ok());
  auto hostile_id =
      store->record_flash(MakeFlash("U2", At("2026-12-01T09:00:00Z"), FlashResult::Failed));
  ASSERT_TRUE(hostile_id.ok());
  ASSERT_TRUE(place_->raw()
                  .exec("UPDATE flashes SET result = 'exploded', program = 'robot' WHERE id = " +
                        std::to_string(hostile_id.value()))
                  .ok());
  auto flashes = store->query_flashes({});
  ASSERT_TRUE(flashes.ok()) << flashes.error().message;
  ASSERT_EQ(flashes.value().size(), 2u);
  const Json listed = Json::parse(FormatFlashesListingJson(flashes.value(), std::nullopt));
  EXPECT_EQ(listed["flashes"][0]["result"], "exploded");
  EXPECT_EQ(listed["flashes"][0]["program"], "robot");
  EXPECT_EQ(listed["flashes"][1]["result"], "verified");
  EXPECT_NE(FormatFlashesTable(flashes.value()).find("exploded"), std::string::npos);
  EXPECT_NE(FormatFlashesCsv(flashes.value()).find("exploded"), std::string::npos);
  // The good one reads back whole, as it was recorded.
  FlashRecord read = flashes.value()[1];
  read.id = 0;
  FlashRecord expected = good;
  expected.uid = read.uid;
  EXPECT_EQ(read, expected);
}

// A run of the line's first day at this station, with this much text in its version.
SelfTestRun ForgedRun(const std::string& station, std::size_t version_bytes = 4) {
  SelfTestRun run = MakeRun("U1", At("2026-12-01T08:00:00Z"), RunResult::Pass);
  run.station = station;
  run.app_version = std::string(version_bytes, 'v');
  run.steps.resize(1);
  return run;
}

TEST_P(StoredWordsTest, ManyStationsAndLongTexts_RunsComeAPageAtATime_EachOnce) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // 230 stations of short runs, then 40 whose runs hold 200 KB each: pages are cut by count
  // first, then by bytes.
  std::vector<std::string> recorded;
  for (int i = 0; i < 270; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "forged-%03d", i);
    recorded.emplace_back(name);
    ASSERT_TRUE(store->record_run(ForgedRun(name, i < 230 ? 4 : 200'000)).ok());
  }
  StoreAccess access(place_->uri());
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t most_per_page;
  };
  const Case cases[] = {
      {"default page", {}, kMostStationsPerPage},
      {"pages of 7", {{"stations", "7"}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    std::optional<std::string> after;
    for (int page = 0; page < 100; ++page) {
      auto params = c.params;
      if (after)
        params.emplace_back("after", *after);
      const WebRequest request{"GET", "/api/runs", params, "127.0.0.1", "", ""};
      const WebResponse answer = dashboard.respond(request);
      ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 200);
      EXPECT_LE(answer.body.size(), kMostAnswerBytes);
      const Json body = Json::parse(answer.body);
      EXPECT_LE(body["stations"].size(), c.most_per_page);
      ASSERT_FALSE(body["stations"].empty());
      for (const Json& station : body["stations"])
        seen.push_back(station["station"].get<std::string>());
      if (body["next_after"].is_null())
        break;
      EXPECT_EQ(body["next_after"], seen.back());
      after = body["next_after"].get<std::string>();
    }
    EXPECT_EQ(seen, recorded);
  }
}

TEST_P(StoredWordsTest, AnswerTooLarge_RefusedInPlainWords_StepsCappedInTheQuery) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // 30 runs of 200 KB at one station: more than one answer may hold.
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(store->record_run(ForgedRun("heavy", 200'000)).ok());
  // A looped run of 5,000 steps.
  SelfTestRun looped = MakeRun("U9", At("2026-12-01T09:00:00Z"), RunResult::Pass);
  looped.station = "loop";
  looped.steps.clear();
  for (int i = 1; i <= 5000; ++i)
    looped.steps.push_back({(i - 1) / kPlanSteps + 1,
                            (i - 1) % kPlanSteps + 1,
                            "K",
                            "X",
                            StepVerdict::Pass,
                            {},
                            {},
                            {},
                            {},
                            {}});
  auto looped_id = store->record_run(looped);
  ASSERT_TRUE(looped_id.ok());

  StoreAccess access(place_->uri());
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  const auto [status, body] = Get(dashboard, "/api/runs", {{"station", "heavy"}, {"limit", "30"}});
  EXPECT_EQ(status, 503);
  EXPECT_NE(body["error"].get<std::string>().find("more than 4 MiB"), std::string::npos) << body;
  // Fewer runs fit.
  EXPECT_EQ(Get(dashboard, "/api/runs", {{"station", "heavy"}, {"limit", "10"}}).first, 200);

  const auto [run_status, run] = Get(dashboard, "/api/runs/" + std::to_string(looped_id.value()));
  ASSERT_EQ(run_status, 200);
  EXPECT_EQ(run["steps"].size(), kMostStepsShown);
  EXPECT_EQ(run["steps_left_out"], 5000 - kMostStepsShown);
  EXPECT_EQ(run["steps"].back()["n"], (kMostStepsShown - 1) % kPlanSteps + 1);
  // The store reads no more than it is asked for.
  auto capped = store->query_runs({.id = looped_id.value(), .most_steps = 10});
  ASSERT_TRUE(capped.ok());
  ASSERT_EQ(capped.value().size(), 1u);
  EXPECT_EQ(capped.value()[0].steps.size(), 10u);
  EXPECT_EQ(capped.value()[0].steps_left_out, 4990);
  EXPECT_EQ(capped.value()[0].steps, std::vector(looped.steps.begin(), looped.steps.begin() + 10));
}

// A store on the test server with one run in it, whose tables its owner can lock.
class StoreBusy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    place = MakeHistoryPlace(HistoryBackend::PostgreSQL, why);
    if (!place)
      GTEST_SKIP() << why;
    auto store = OpenHistoryStore(place->uri());
    ASSERT_TRUE(store.ok()) << store.error().message;
    ASSERT_TRUE(store.value()->record_run(ForgedRun("line-1")).ok());
  }

  std::unique_ptr<HistoryPlace> place;
};

TEST_F(StoreBusy, TableLockedByItsOwner_ReadersSayTheStoreIsBusy_ThenReadAgain) {
  // A session's limits where nobody set any; a location's own limit stays, and a short one keeps
  // this test short.
  SqlStatus status;
  std::string where;
  auto plain = PgConnection::Connect(place->uri(), status, where);
  ASSERT_TRUE(plain) << status.message;
  std::string limits;
  ASSERT_TRUE(plain
                  ->query("SELECT current_setting('statement_timeout') || ' ' || "
                          "current_setting('lock_timeout')",
                          {}, [&](const SqlRow& row) { limits = row.text(0); })
                  .ok());
  EXPECT_EQ(limits, "25s 10s");
  std::string uri = place->uri();
  const std::string options = "options=-c";
  ASSERT_NE(uri.find(options), std::string::npos) << uri;
  uri.replace(uri.find(options), options.size(), "options=-clock_timeout%3D200%20-c");

  auto store = OpenHistoryStore(uri, HistoryAccess::ReadOnlyUnchanged);
  ASSERT_TRUE(store.ok()) << store.error().message;
  StoreAccess access(uri);
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  ASSERT_TRUE(place->raw().exec("BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE").ok());
  auto runs = store.value()->query_runs({});
  ASSERT_FALSE(runs.ok());
  EXPECT_NE(runs.error().message.find("the store is busy: a lock held"), std::string::npos)
      << runs.error().message;
  EXPECT_EQ(runs.error().message.find("cannot be reached"), std::string::npos)
      << runs.error().message;
  for (const char* path : {"/api/runs", "/api/summary", "/api/runs/1"}) {
    const auto [answer, body] = Get(dashboard, path);
    EXPECT_EQ(answer, 503) << path;
    EXPECT_NE(body["error"].get<std::string>().find("the store is busy"), std::string::npos)
        << body;
  }
  ASSERT_TRUE(place->raw().exec("ROLLBACK").ok());
  EXPECT_TRUE(store.value()->query_runs({}).ok());
  EXPECT_EQ(Get(dashboard, "/api/runs").first, 200);
}

TEST_P(StoredWordsTest, RepeatedAnswersOfALongRunAndManyStations_MemoryDoesNotGrow) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer holds freed memory back for a while: resident memory tells "
                  "nothing of a leak there, and its own leak check runs at the end";
#endif
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  SelfTestRun looped = MakeRun("U9", At("2026-12-01T09:00:00Z"), RunResult::Pass);
  looped.steps.clear();
  for (int i = 1; i <= 20'000; ++i)
    looped.steps.push_back({(i - 1) / kPlanSteps + 1,
                            (i - 1) % kPlanSteps + 1,
                            std::string(200, 'K'),
                            "X",
                            StepVerdict::Pass,
                            {},
                            {},
                            {},
                            {},
                            {}});
  auto looped_id = store->record_run(looped);
  ASSERT_TRUE(looped_id.ok());
  for (int i = 0; i < 150; ++i)
    ASSERT_TRUE(store->record_run(ForgedRun("forged-" + std::to_string(i), 2'000)).ok());
  StoreAccess access(place_->uri());
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  const auto answer_all = [&] {
    EXPECT_EQ(Get(dashboard, "/api/runs/" + std::to_string(looped_id.value())).first, 200);
    EXPECT_EQ(Get(dashboard, "/api/runs", {{"limit", "100"}}).first, 200);
  };
  constexpr std::int64_t kSlack = 8 * 1024 * 1024;
  GrowthWatch memory(kSlack);
  for (int cycle = 0; cycle < 4; ++cycle) {
    for (int i = 0; i < 5; ++i)
      answer_all();
    memory.reading(SettledReading(ResidentBytes));
    EXPECT_FALSE(memory.grew()) << "cycle " << cycle << ": " << memory.warm() << " -> "
                                << memory.last() << " bytes";
  }
}

// One request waits on a lock its owner holds; another, that needs no locked table, is answered
// meanwhile with a store of its own.
TEST_F(StoreBusy, RequestWaitingOnALock_OthersAnsweredMeanwhile) {
  // The waiting request waits until the lock goes, however long that takes.
  std::string uri = place->uri();
  const std::string options = "options=-c";
  uri.replace(uri.find(options), options.size(),
              "options=-clock_timeout%3D3600000%20-cstatement_timeout%3D3600000%20-c");
  StoreAccess access(uri);
  Dashboard dashboard({{{"127.0.0.1"}, std::nullopt}, kDefaultRefreshSeconds}, access);
  ASSERT_TRUE(place->raw().exec("BEGIN; LOCK TABLE findings IN ACCESS EXCLUSIVE MODE").ok());
  auto waiting = std::async(std::launch::async, [&] { return Get(dashboard, "/api/runs/1"); });
  // Until the server shows it waiting on the lock; asked outside the locking transaction, which
  // sees the sessions as they were when it began.
  SqlStatus status;
  std::string where;
  auto watcher = PgConnection::Connect(place->uri(), status, where);
  ASSERT_TRUE(watcher) << status.message;
  bool seen = false;
  for (int i = 0; i < 3000 && !seen; ++i) {
    ASSERT_TRUE(watcher
                    ->query("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                            "AND application_name = current_setting('application_name')",
                            {}, [&](const SqlRow& row) { seen = row.integer(0) > 0; })
                    .ok());
    if (!seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(seen);
  // Runs of a station that has none: no finding is read.
  auto meanwhile = std::async(std::launch::async, [&] {
    return Get(dashboard, "/api/runs", {{"station", "x"}});
  });
  // Bounded only so that a fault ends the test rather than hangs it.
  const bool answered = meanwhile.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(answered);
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(place->raw().exec("ROLLBACK").ok());
  EXPECT_EQ(waiting.get().first, 200);
  if (answered) {
    EXPECT_EQ(meanwhile.get().first, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StoredWordsTest,
                         ::testing::Values(HistoryBackend::SQLite, HistoryBackend::PostgreSQL),
                         BackendName);

}  // namespace
