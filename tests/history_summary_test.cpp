// The history's summary against both backends: the figures of a line whose runs the test made,
// its Paretos and worn fixtures, the read contract's views, and a store of the previous version
// brought up to it.
#include "history/history_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "history/history_schema.h"
#include "history/history_store.h"
#include "report/summary_format.h"
#include "tests/support/history_store_fixture.h"
#include "tests/support/stored_finding.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The lines the findings below name.
const FindingLine kIn1_5{LineSide::Input, 1, 5, 0, "X5:A12"};
const FindingLine kOut3{LineSide::Output, 0, 0, 3, "X2:B3"};
const FindingLine kIn1_2{LineSide::Input, 1, 2, 0, "X5:A3"};
const FindingLine kOut1{LineSide::Output, 0, 0, 1, ""};
const FindingLine kIn2_3{LineSide::Input, 2, 3, 0, "X6:B7"};
const FindingLine kIn1_9{LineSide::Input, 1, 9, 0, "X5:A20"};
const FindingLine kOut4{LineSide::Output, 0, 0, 4, "X2:B4"};

// The details of the findings below: beside their lines, what the summary passes over.
constexpr std::string_view kMoreDetails =
    R"(,"steps":[7],"suspects":[{"kind":"wire","text":"обрыв"}])";

const std::string kWire = "no_signal in1.5 out3";

// One run of the line: who, where, when, how it ended, how long it took, what failed.
struct LineRun {
  const char* dut;  // nullptr: the run has no id
  const char* station;
  const char* slot;  // nullptr: none
  const char* started;
  RunResult result;
  int seconds;
  std::vector<int> failed_steps;
  std::vector<FindingRecord> findings;
  RunCoverage coverage = RunCoverage::Plan;
  bool simulated = false;
};

FindingRecord Worn(int run) {
  // Other words every time: the summary compares what a finding blames, not its text.
  return StoredFinding("no_signal", {kIn1_5, kOut3},
                       "нет сигнала на X5:A12, прогон " + std::to_string(run), kMoreDetails);
}

// Runs 0 to 14. Run 0 comes just before 2026-12-01, runs 1 and 9 start exactly at midnight. At
// line-1's slot A one wire fails on U2, U3, U4 in a row (U5's aborted run and U2's pass in slot
// B between them count for nothing there), U9's pass ends that row; on the 2nd it fails on U7
// and U8 and is still failing. U6's run is of one step; run 12 has no id; run 13 was simulated.
std::vector<LineRun> TheLine() {
  using R = RunResult;
  return {
      {"U9",
       "line-1",
       "A",
       "2026-11-30T23:59:59.999Z",
       R::Fail,
       20,
       {3},
       {StoredFinding("no_signal", {kIn1_2, kOut1}, "нет сигнала на X5:A3", kMoreDetails)}},
      {"U1", "line-1", "A", "2026-12-01T00:00:00Z", R::Pass, 10, {}, {}},
      {"U2", "line-1", "A", "2026-12-01T08:10:00Z", R::Fail, 11, {7}, {Worn(2)}},
      {"U3", "line-1", "A", "2026-12-01T08:20:00Z", R::Fail, 12, {7}, {Worn(3)}},
      {"U4", "line-1", "A", "2026-12-01T08:30:00Z", R::Fail, 13, {7}, {Worn(4)}},
      {"U2", "line-1", "B", "2026-12-01T08:40:00Z", R::Pass, 14, {}, {}},
      {"U5", "line-1", "A", "2026-12-01T08:50:00Z", R::Aborted, 5, {7}, {Worn(6)}},
      {"U9", "line-1", "A", "2026-12-01T09:00:00Z", R::Pass, 15, {}, {}},
      {"U6", "line-2", nullptr, "2026-12-01T09:10:00Z", R::Fail, 2, {5}, {}, RunCoverage::Step},
      {"U3", "line-1", "B", "2026-12-02T00:00:00Z", R::Pass, 16, {}, {}},
      {"U7", "line-1", "A", "2026-12-02T08:10:00Z", R::Fail, 17, {7}, {Worn(10)}},
      {"U8", "line-1", "A", "2026-12-02T08:20:00Z", R::Fail, 18, {7}, {Worn(11)}},
      {nullptr,
       "line-2",
       nullptr,
       "2026-12-02T08:30:00Z",
       R::Fail,
       19,
       {12},
       {StoredFinding("stuck_active", {kIn2_3}, "вход X6:B7 активен", kMoreDetails)}},
      {"U10", "line-1", "A", "2026-12-02T08:40:00Z", R::Pass, 21, {}, {}, RunCoverage::Plan, true},
      {"U4",
       "line-1",
       "B",
       "2026-12-02T08:50:00Z",
       R::Fail,
       30,
       {7, 9},
       {StoredFinding("cross_talk", {kIn1_9, kOut4}, "лишний сигнал на X5:A20", kMoreDetails)}},
  };
}

SelfTestRun Record(const LineRun& line, int number) {
  SelfTestRun run = MakeRun(line.dut ? std::optional<std::string>(line.dut) : std::nullopt,
                            At(line.started), line.result, line.simulated, number);
  run.station = line.station;
  if (line.slot)
    run.slot = line.slot;
  run.usb_serial = "SER-" + std::to_string(number);
  run.finished = run.started + seconds(line.seconds);
  run.coverage = line.coverage;
  if (run.started >= At("2026-12-02T00:00:00Z"))
    run.operator_name = "Петров";
  else if (run.started >= At("2026-12-01T00:00:00Z"))
    run.operator_name = "Иванова";
  run.app_version = number == 14 ? "1.0.10" : "1.0.9";
  if (line.coverage == RunCoverage::Step) {
    run.steps.resize(1);
    run.steps[0].n = line.failed_steps.front();
  }
  for (TestStepRecord& step : run.steps)
    step.result = std::count(line.failed_steps.begin(), line.failed_steps.end(), step.n) != 0
                      ? StepVerdict::Fail
                      : StepVerdict::Pass;
  run.findings = line.findings;
  return run;
}

class HistorySummaryTest : public HistoryStoreTest {
 protected:
  enum class Order { AsTheyRan, LastFirst };
  // The store holding TheLine(), recorded in the given order, or null.
  std::unique_ptr<HistoryStore> LineStore(Order order = Order::AsTheyRan) {
    auto store = Open(*place_);
    if (!store)
      return nullptr;
    const std::vector<LineRun> line = TheLine();
    for (std::size_t n = 0; n < line.size(); ++n) {
      const std::size_t i = order == Order::AsTheyRan ? n : line.size() - 1 - n;
      auto id = store->record_run(Record(line[i], static_cast<int>(i)));
      EXPECT_TRUE(id.ok()) << id.error().message;
    }
    return store;
  }
};

// The counts of a group's figures, in the order of YieldFigures.
struct Counts {
  std::size_t units, new_units, first_pass, final_pass, whole_plan, judged, aborted, partial;
};

Counts CountsOf(const YieldFigures& f) {
  return {f.units,           f.new_units,   f.first_pass_units, f.final_pass_units,
          f.whole_plan_runs, f.judged_runs, f.aborted_runs,     f.partial_runs};
}

bool operator==(const Counts& a, const Counts& b) {
  return std::tie(a.units, a.new_units, a.first_pass, a.final_pass, a.whole_plan, a.judged,
                  a.aborted, a.partial) == std::tie(b.units, b.new_units, b.first_pass,
                                                    b.final_pass, b.whole_plan, b.judged, b.aborted,
                                                    b.partial);
}

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{units " << c.units << ", new " << c.new_units << ", first pass " << c.first_pass
      << ", final pass " << c.final_pass << ", whole plan " << c.whole_plan << ", judged "
      << c.judged << ", aborted " << c.aborted << ", partial " << c.partial << "}";
}

struct ExpectedGroup {
  std::optional<std::string> key;
  std::optional<std::string> station;
  Counts counts;
};

TEST_P(HistorySummaryTest, FiguresOfAKnownLine_ByWindowAndGrouping) {
  struct Case {
    const char* name;
    SummaryRequest request;
    Counts total;
    std::vector<ExpectedGroup> groups;
    std::optional<std::int64_t> median_ms;
    std::optional<std::int64_t> p95_ms;
  };
  const auto at = [](const char* iso) { return std::optional(At(iso)); };
  using G = SummaryGrouping;
  const Counts day_1{5, 4, 1, 3, 7, 6, 1, 1};
  const Counts day_2{5, 3, 0, 1, 5, 5, 0, 0};
  const Counts before{1, 1, 0, 0, 1, 1, 0, 0};
  // Every run but the simulated one: the total whatever the grouping.
  const Counts all{8, 8, 1, 4, 13, 12, 1, 1};
  const Case cases[] = {
      // Every unit is new; only U1 passed its first run; U9, U1, U2 and U3 passed their last.
      {"Everything", {}, all, {}, 15'000, 30'000},
      // U9's run before the window makes its pass here a retest, not a first pass.
      {"FromTheFirst", {.since = at("2026-12-01")}, {8, 7, 1, 4, 12, 11, 1, 1}, {}, 15'000, 30'000},
      // A run at the window's start is in it, one at its end (run 9) is not.
      {"OneDay", {.since = at("2026-12-01"), .until = at("2026-12-02")}, day_1, {}, 12'000, 15'000},
      {"SimulatedIncluded",
       {.include_simulated = true},
       {9, 9, 2, 5, 14, 13, 1, 1},
       {},
       16'000,
       30'000},
      {"NothingInTheWindow", {.since = at("2030-01-01"), .by = G::Day}, {}, {}, {}, {}},
      {"ByDay",
       {.by = G::Day},
       all,
       {{"2026-11-30", {}, before}, {"2026-12-01", {}, day_1}, {"2026-12-02", {}, day_2}},
       15'000,
       30'000},
      {"ByWeek", {.by = G::Week}, all, {{"2026-W49", {}, all}}, 15'000, 30'000},
      {"ByStation",
       {.by = G::Station},
       all,
       {{"line-1", {}, {7, 7, 1, 4, 12, 11, 1, 0}}, {"line-2", {}, {1, 1, 0, 0, 1, 1, 0, 1}}},
       15'000,
       30'000},
      // A unit is new only where its first judged run was: U2, U3, U4 came to B as retests.
      {"BySlot",
       {.by = G::Slot},
       all,
       {{"A", "line-1", {7, 7, 1, 2, 9, 8, 1, 0}},
        {"B", "line-1", {3, 0, 0, 2, 3, 3, 0, 0}},
        {std::nullopt, "line-2", {1, 1, 0, 0, 1, 1, 0, 1}}},
       15'000,
       30'000},
      {"ByFirmware",
       {.by = G::Firmware},
       all,
       {{"1.0.10", {}, {1, 0, 0, 0, 1, 1, 0, 0}}, {"1.0.9", {}, {8, 8, 1, 4, 12, 11, 1, 1}}},
       15'000,
       30'000},
      // Runs without an operator come last.
      {"ByOperator",
       {.by = G::Operator},
       all,
       {{"Иванова", {}, day_1}, {"Петров", {}, day_2}, {std::nullopt, {}, before}},
       15'000,
       30'000},
  };
  auto store = LineStore();
  ASSERT_TRUE(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = store->summary(c.request);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    const HistorySummary& s = summary.value();
    EXPECT_EQ(CountsOf(s.total), c.total);
    EXPECT_EQ(s.total.run_time_median_ms, c.median_ms);
    EXPECT_EQ(s.total.run_time_p95_ms, c.p95_ms);
    ASSERT_EQ(s.groups.size(), c.groups.size());
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(s.groups[i].key, c.groups[i].key) << i;
      EXPECT_EQ(s.groups[i].station, c.groups[i].station) << i;
      EXPECT_EQ(CountsOf(s.groups[i].figures), c.groups[i].counts) << i;
    }
  }
}

TEST_P(HistorySummaryTest, Shares_FromTheCounts_NoneWithoutUnits) {
  auto store = LineStore();
  ASSERT_TRUE(store);
  auto everything = store->summary({});
  ASSERT_TRUE(everything.ok()) << everything.error().message;
  EXPECT_EQ(everything.value().total.first_pass_yield, 1.0 / 8);
  EXPECT_EQ(everything.value().total.final_yield, 0.5);
  EXPECT_EQ(everything.value().total.retests_per_unit, 0.5);
  auto nothing = store->summary({.since = At("2030-01-01")});
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing.value().total, YieldFigures{});
}

// A station records every unit it judges: one refused before its test is a failed unit, with
// the run cut short by its board's removal or silence each in a column of its own; the views
// judge the units as the summary does.
TEST_P(HistorySummaryTest, StationVerdicts_JudgeUnits_EachInItsColumn) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  struct Verdict {
    const char* dut;
    const char* started;
    RunResult result;
    int seconds;
  };
  using R = RunResult;
  const Verdict verdicts[] = {
      {"U1", "2026-12-01T08:00:00Z", R::WrongFirmware, 1},
      {"U1", "2026-12-01T08:10:00Z", R::Pass, 10},
      {"U2", "2026-12-01T08:20:00Z", R::NotFlashed, 30},
      {"U3", "2026-12-01T08:30:00Z", R::Removed, 4},
      {"U3", "2026-12-01T08:40:00Z", R::Lost, 5},
      {"U4", "2026-12-01T08:50:00Z", R::Pass, 20},
  };
  for (const Verdict& v : verdicts) {
    SelfTestRun run = MakeRun(v.dut, At(v.started), v.result);
    run.finished = run.started + seconds(v.seconds);
    if (!RanToVerdict(v.result))
      run.steps.clear();
    ASSERT_TRUE(store->record_run(run).ok());
  }
  auto summary = store->summary({});
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  const YieldFigures& f = summary.value().total;
  EXPECT_EQ(CountsOf(f), (Counts{3, 3, 1, 2, 6, 4, 0, 0}));
  EXPECT_EQ(std::tie(f.wrong_firmware_runs, f.not_flashed_runs, f.removed_runs, f.lost_runs),
            std::tuple(1u, 1u, 1u, 1u));
  EXPECT_EQ(f.run_time_median_ms, 10'000) << "only tested runs have a run time";
  EXPECT_EQ(summary.value().unknown_runs, 0u);

  std::vector<std::string> units;
  const SqlStatus status = place_->raw().query(
      "SELECT dut_id, judged_runs, first_result, last_result FROM unit_verdicts ORDER BY dut_id",
      {}, [&](const SqlRow& row) {
        units.push_back(row.text(0) + " " + std::to_string(row.integer(1)) + " " + row.text(2) +
                        " " + row.text(3));
      });
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(units, (std::vector<std::string>{"U1 2 wrong_firmware pass",
                                             "U2 1 not_flashed not_flashed", "U4 1 pass pass"}));
}

TEST_P(HistorySummaryTest, EmptyStore_NothingCounted) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  auto summary = store->summary({.by = SummaryGrouping::Slot});
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  EXPECT_EQ(summary.value().total, YieldFigures{});
  EXPECT_TRUE(summary.value().groups.empty());
  EXPECT_TRUE(summary.value().failing_steps.empty());
  EXPECT_TRUE(summary.value().pins.empty());
  EXPECT_TRUE(summary.value().findings.empty());
  EXPECT_TRUE(summary.value().wear.empty());
}

// Runs of one step and simulated runs are in no Pareto; aborted runs are: what failed, failed.
TEST_P(HistorySummaryTest, Paretos_MostUnitsFirst_WithTheirUnitsAndFixtures) {
  auto store = LineStore();
  ASSERT_TRUE(store);
  auto summary = store->summary({});
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  const HistorySummary& s = summary.value();

  struct Expected {
    std::string name;
    std::size_t units, runs;
    std::vector<std::string> unit_ids;
  };
  const auto check = [](const FailureHits& hits, const Expected& expected) {
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(hits.units, expected.units);
    EXPECT_EQ(hits.runs, expected.runs);
    EXPECT_EQ(hits.unit_ids, expected.unit_ids);
  };
  const std::vector<Expected> steps{{"7", 6, 7, {"U2", "U3", "U4", "U5", "U7", "U8"}},
                                    {"3", 1, 1, {"U9"}},
                                    {"9", 1, 1, {"U4"}},
                                    {"12", 1, 1, {}}};
  ASSERT_EQ(s.failing_steps.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(std::to_string(s.failing_steps[i].step), steps[i].name);
    check(s.failing_steps[i].hits, steps[i]);
  }
  // The step's texts as the newest run that failed it stored them.
  EXPECT_EQ(s.failing_steps[0].output, "Выход 7 #14");
  const std::vector<FixtureHits> step_7_fixtures{{"line-1", "A", 6, 6}, {"line-1", "B", 1, 1}};
  ASSERT_EQ(s.failing_steps[0].hits.fixtures.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const FixtureHits& got = s.failing_steps[0].hits.fixtures[i];
    EXPECT_EQ(std::tie(got.station, got.slot, got.runs, got.units),
              std::tie(step_7_fixtures[i].station, step_7_fixtures[i].slot, step_7_fixtures[i].runs,
                       step_7_fixtures[i].units));
  }

  const std::vector<Expected> pins{{"X5:A12", 6, 6, {"U2", "U3", "U4", "U5", "U7", "U8"}},
                                   {"X2:B3", 6, 6, {"U2", "U3", "U4", "U5", "U7", "U8"}},
                                   {"X5:A3", 1, 1, {"U9"}},
                                   {"X5:A20", 1, 1, {"U4"}},
                                   {"X6:B7", 1, 1, {}},
                                   {"", 1, 1, {"U9"}},
                                   {"X2:B4", 1, 1, {"U4"}}};
  ASSERT_EQ(s.pins.size(), pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(s.pins[i].line.pin, pins[i].name);
    check(s.pins[i].hits, pins[i]);
  }
  EXPECT_EQ(s.pins[5].line, kOut1);

  const std::vector<Expected> findings{{kWire, 6, 6, {"U2", "U3", "U4", "U5", "U7", "U8"}},
                                       {"cross_talk in1.9 out4", 1, 1, {"U4"}},
                                       {"no_signal in1.2 out1", 1, 1, {"U9"}},
                                       {"stuck_active in2.3", 1, 1, {}}};
  ASSERT_EQ(s.findings.size(), findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    EXPECT_EQ(s.findings[i].key, findings[i].name);
    check(s.findings[i].hits, findings[i]);
  }
  EXPECT_EQ(s.findings[0].text, "нет сигнала на X5:A12, прогон 11");
  EXPECT_EQ(s.findings[0].lines, (std::vector<FindingLine>{kIn1_5, kOut3}));
}

TEST_P(HistorySummaryTest, WornFixture_OneFindingOnUnitsInARow) {
  struct Expected {
    std::vector<std::string> units;
    const char* first;
    const char* last;
    bool ongoing;
  };
  struct Case {
    const char* name;
    SummaryRequest request;
    std::vector<Expected> wear;  // all at line-1's slot A, of the worn wire
  };
  const Expected ended{{"U2", "U3", "U4"}, "2026-12-01T08:10:00Z", "2026-12-01T08:30:00Z", false};
  const Case cases[] = {
      {"ThreeInARow", {}, {ended}},
      {"TwoInARow_TheSecondRowStillOpen",
       {.wear_units = 2},
       {ended, {{"U7", "U8"}, "2026-12-02T08:10:00Z", "2026-12-02T08:20:00Z", true}}},
      // The simulated unit passed after U8: the row ended.
      {"TwoInARow_SimulatedUnitEndsIt",
       {.include_simulated = true, .wear_units = 2},
       {ended, {{"U7", "U8"}, "2026-12-02T08:10:00Z", "2026-12-02T08:20:00Z", false}}},
      // Only the window's runs are watched.
      {"WindowAfterTheFirstRow",
       {.since = At("2026-12-02"), .wear_units = 2},
       {{{"U7", "U8"}, "2026-12-02T08:10:00Z", "2026-12-02T08:20:00Z", true}}},
  };
  auto store = LineStore();
  ASSERT_TRUE(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = store->summary(c.request);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    const std::vector<WearSuspect>& wear = summary.value().wear;
    ASSERT_EQ(wear.size(), c.wear.size());
    for (std::size_t i = 0; i < wear.size(); ++i) {
      EXPECT_EQ(wear[i].station, "line-1");
      EXPECT_EQ(wear[i].slot, "A");
      EXPECT_EQ(wear[i].key, kWire);
      EXPECT_EQ(wear[i].units, c.wear[i].units);
      EXPECT_EQ(wear[i].first_started, At(c.wear[i].first));
      EXPECT_EQ(wear[i].last_started, At(c.wear[i].last));
      EXPECT_EQ(wear[i].ongoing, c.wear[i].ongoing);
    }
  }
}

// A spool forwards its runs late, so the store's numbers need not follow the order the runs
// ran in: first runs and rows of failures follow the time each run started.
TEST_P(HistorySummaryTest, RunsStoredOutOfOrder_CountedInTheOrderTheyRan) {
  auto store = LineStore(Order::LastFirst);
  ASSERT_TRUE(store);
  auto summary = store->summary({});
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  EXPECT_EQ(CountsOf(summary.value().total), (Counts{8, 8, 1, 4, 13, 12, 1, 1}));
  ASSERT_EQ(summary.value().wear.size(), 1u);
  EXPECT_EQ(summary.value().wear[0].units, (std::vector<std::string>{"U2", "U3", "U4"}));
  ASSERT_FALSE(summary.value().failing_steps.empty());
  EXPECT_EQ(summary.value().failing_steps[0].output, "Выход 7 #14");
}

TEST_P(HistorySummaryTest, WindowThatEndsBeforeItBegins_IsRefused) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  for (const SummaryRequest& request :
       {SummaryRequest{.since = At("2026-12-02"), .until = At("2026-12-02")},
        SummaryRequest{.since = At("2026-12-02"), .until = At("2026-12-01")},
        SummaryRequest{.wear_units = 1}}) {
    auto summary = store->summary(request);
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.error().kind, HistoryErrorKind::BadQuery);
  }
}

// The read contract: every view answers with the same columns in both backends, with the
// figures the runs give.
TEST_P(HistorySummaryTest, Views_SameColumnsInBothBackends) {
  auto store = LineStore();
  ASSERT_TRUE(store);
  SqlConnection& db = place_->raw();
  struct View {
    const char* sql;
    std::size_t rows;
  };
  const View views[] = {
      {"SELECT run_id, uid, dut_id, usb_serial, station, slot, operator_name, program, firmware, "
       "app_version, simulated, started, finished, duration_ms, coverage, repetitions, "
       "whole_plan, judged, result, attempt, note FROM run_overview",
       15},
      {"SELECT dut_id, simulated, judged_runs, first_run_id, first_started, first_result, "
       "last_run_id, last_started, last_result FROM unit_verdicts",
       8},
      {"SELECT run_id, seq, repetition, n, output, input, dut_id, station, slot, simulated, "
       "started, coverage, run_result FROM failed_steps",
       11},
      {"SELECT run_id, finding_seq, kind, line_key, summary, dut_id, station, slot, simulated, "
       "started, coverage, run_result FROM run_findings",
       9},
      {"SELECT run_id, finding_seq, line_seq, kind, line_key, side, input_group, input_bit, "
       "output_no, pin, dut_id, station, slot, simulated, started, coverage, run_result "
       "FROM finding_pins",
       17},
  };
  for (const View& view : views) {
    std::size_t rows = 0;
    const SqlStatus status = db.query(view.sql, {}, [&](const SqlRow&) { ++rows; });
    EXPECT_TRUE(status.ok()) << view.sql << ": " << status.message;
    EXPECT_EQ(rows, view.rows) << view.sql;
  }
  struct Value {
    const char* sql;
    std::string text;
  };
  const Value values[] = {
      {"SELECT duration_ms FROM run_overview WHERE dut_id = 'U1'", "10000"},
      {"SELECT judged FROM run_overview WHERE dut_id = 'U5'", "0"},
      {"SELECT whole_plan FROM run_overview WHERE dut_id = 'U6'", "0"},
      {"SELECT judged_runs || ' ' || first_result || ' ' || last_result FROM unit_verdicts "
       "WHERE dut_id = 'U2'",
       "2 fail pass"},
      {"SELECT first_started FROM unit_verdicts WHERE dut_id = 'U9'", "2026-11-30T23:59:59.999Z"},
      {"SELECT line_key FROM run_findings WHERE dut_id = 'U4' AND slot = 'B'",
       "cross_talk in1.9 out4"},
      {"SELECT pin FROM finding_pins WHERE dut_id = 'U4' AND side = 'output' AND slot = 'B'",
       "X2:B4"},
  };
  for (const Value& value : values) {
    std::string got = "(no row)";
    const SqlStatus status = db.query(value.sql, {}, [&](const SqlRow& row) { got = row.text(0); });
    EXPECT_TRUE(status.ok()) << value.sql << ": " << status.message;
    EXPECT_EQ(got, value.text) << value.sql;
  }
}

// A store of the version before the views: its findings get their lines and keys, its runs
// count as any other.
TEST_P(HistorySummaryTest, PreviousVersion_FindingsGetTheirLines) {
  HistorySummary before;
  {
    auto store = LineStore();
    ASSERT_TRUE(store);
    auto summary = store->summary({});
    ASSERT_TRUE(summary.ok());
    before = summary.value();
  }
  SqlConnection& db = place_->raw();
  ASSERT_TRUE(db.exec("DROP VIEW finding_pins; DROP VIEW run_findings; DROP VIEW failed_steps;"
                      "DROP VIEW unit_verdicts; DROP VIEW run_overview; DROP TABLE finding_lines;"
                      "DROP INDEX steps_failed; ALTER TABLE findings DROP COLUMN line_key;"
                      "UPDATE schema_version SET version = 4")
                  .ok());
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  EXPECT_EQ(SchemaVersion(*place_), kHistorySchemaVersion);
  auto after = store->summary({});
  ASSERT_TRUE(after.ok()) << after.error().message;
  ASSERT_EQ(after.value().pins.size(), before.pins.size());
  for (std::size_t i = 0; i < before.pins.size(); ++i) {
    EXPECT_EQ(after.value().pins[i].line, before.pins[i].line);
    EXPECT_EQ(after.value().pins[i].hits.unit_ids, before.pins[i].hits.unit_ids);
  }
  ASSERT_EQ(after.value().findings.size(), before.findings.size());
  EXPECT_EQ(after.value().findings[0].key, kWire);
  EXPECT_EQ(after.value().wear.size(), before.wear.size());
  std::string key;
  EXPECT_TRUE(db.query("SELECT line_key FROM findings WHERE kind = 'stuck_active'", {},
                       [&](const SqlRow& row) { key = row.text(0); })
                  .ok());
  EXPECT_EQ(key, "stuck_active in2.3");
}

INSTANTIATE_TEST_SUITE_P(Backends, HistorySummaryTest,
                         ::testing::Values(HistoryBackend::SQLite, HistoryBackend::PostgreSQL),
                         BackendName);

TEST(HistorySummaryWeeks, IsoWeeksAndTheirYears) {
  struct Case {
    const char* time;
    const char* week;
  };
  const Case cases[] = {
      {"2026-12-01T12:00:00Z", "2026-W49"},
      {"2026-11-30T00:00:00Z", "2026-W49"},       // a Monday begins it
      {"2026-11-29T23:59:59Z", "2026-W48"},       // a Sunday ends the week before
      {"2026-01-01T00:00:00Z", "2026-W01"},       // a Thursday: week 1 of its own year
      {"2027-01-01T00:00:00Z", "2026-W53"},       // a Friday: the last week of the year before
      {"2024-12-30T00:00:00Z", "2025-W01"},       // a Monday: week 1 of the year after
      {"2026-11-30T01:00:00+03:00", "2026-W48"},  // UTC decides: 29 November, 22:00
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsoWeek(At(c.time)), c.week) << c.time;
}

TEST(HistorySummaryLines, StoredDetails_TheLinesTheyHoldWhole) {
  struct Case {
    const char* name;
    std::string details;
    std::vector<FindingLine> lines;
  };
  const Case cases[] = {
      {"InputsThenOutputs",
       R"({"outputs":[{"output":3,"pin":"X2:B3"}],"inputs":[{"group":1,"bit":5,"pin":"X5:A12"}]})",
       {kIn1_5, kOut3}},
      {"NoPin", R"({"outputs":[{"output":1}]})", {kOut1}},
      {"NotJson", "no_signal in1.5", {}},
      {"NotAnObject", "[1, 2]", {}},
      {"WrongShapes",
       R"({"inputs":[7,{"group":"1","bit":5},{"group":1},{"group":1,"bit":99999999999}],)"
       R"("outputs":{"output":3}})",
       {}},
      {"TooDeep", std::string(100, '[') + std::string(100, ']'), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindingLinesOf(c.details), c.lines) << c.name;
}

// A shared store holds what any station wrote: its texts reach a terminal escaped, a
// spreadsheet as text, and JSON as valid UTF-8.
TEST(HistorySummaryFormats, StoredTexts_EscapedForWhereTheyGo) {
  SummaryRows rows;
  SummaryRun run;
  run.id = 1;
  run.dut_id = "U\x1b[2J\xff";
  run.station = "=HYPERLINK(\"x\")";
  run.slot = "A\nB";
  run.started = At("2026-12-01T08:00:00Z");
  run.finished = run.started + seconds(12);
  run.result = RunResult::Fail;
  rows.runs.push_back(run);
  rows.failed_steps.push_back({1, 7, "Выход\x1b[31m", "Вход"});
  rows.findings.push_back({1, "no_signal", "текст\x07", {kIn1_5}});
  const HistorySummary summary =
      ComputeSummary(rows, {.by = SummaryGrouping::Station, .wear_units = 2});

  const std::string text = FormatSummaryText(summary);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_NE(text.find("U\\x1b[2J\\xff"), std::string::npos) << text;
  EXPECT_NE(text.find("A\\nB"), std::string::npos) << text;
  EXPECT_NE(text.find("FIRST-PASS YIELD"), std::string::npos) << text;

  const std::string csv = FormatSummaryCsv(summary, SummaryTable::Yield);
  EXPECT_NE(csv.find("station,\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << csv;
  const std::string steps = FormatSummaryCsv(summary, SummaryTable::Steps);
  EXPECT_NE(steps.find("A\nB: 1 unit, 1 run\""), std::string::npos) << steps;

  const std::string json = FormatSummaryJson(summary, 0);
  EXPECT_NE(json.find("\"U\\u001b[2J\xEF\xBF\xBD\""), std::string::npos) << json;
}

}  // namespace
