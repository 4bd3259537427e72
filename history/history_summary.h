// The line's figures over a window of the history: yield, retests, run times, what fails and
// where, and the fixtures whose harness looks worn. Plain data, so that the command line's
// listings and any other reader (a JSON API) show the same figures.
//
// Which runs count: those that started in the window (since <= started < until, UTC), on boards
// only unless simulated runs are asked for. A run of one step (coverage "step") counts only as a
// partial run. A run of the whole plan that ended pass or fail judges its unit, and so does a
// station's record of a unit refused before its test (wrong firmware, not flashed: a failed
// unit); a run cut short (aborted, the board removed or lost) judges nothing. A unit is its id; a
// run without one is a unit of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/word_table.h"
#include "history/finding_lines.h"
#include "history/history_record.h"

// How the yield figures are split: not at all, by the UTC day or ISO week (Monday first, UTC) a
// run started in, or by its station, fixture (station and slot), application version or operator.
enum class SummaryGrouping { All, Day, Week, Station, Slot, Firmware, Operator };
inline constexpr WordTable<SummaryGrouping, 7> kSummaryGroupingWords{{
    {SummaryGrouping::All, "all"},
    {SummaryGrouping::Day, "day"},
    {SummaryGrouping::Week, "week"},
    {SummaryGrouping::Station, "station"},
    {SummaryGrouping::Slot, "slot"},
    {SummaryGrouping::Firmware, "firmware"},
    {SummaryGrouping::Operator, "operator"},
}};
static_assert(ReadsBack(kSummaryGroupingWords));

// The grouping's word above.
std::string_view ToText(SummaryGrouping grouping);
// The grouping a word above names; nullopt for any other text.
std::optional<SummaryGrouping> SummaryGroupingFromText(std::string_view text);

// Units in a row that must show one finding at one fixture before its harness is suspected, as
// the station warns.
inline constexpr int kDefaultWearUnits = 3;

struct SummaryRequest {
  std::optional<HistoryTime> since =
      std::nullopt;  // runs started at or after; none: from the first
  std::optional<HistoryTime> until = std::nullopt;  // runs started before; none: to the last
  SummaryGrouping by = SummaryGrouping::All;
  bool include_simulated = false;  // runs on emulated boards count too
  int wear_units = kDefaultWearUnits;
};

struct YieldFigures {
  std::size_t units = 0;             // units judged here
  std::size_t new_units = 0;         // units whose first judged run ever is here
  std::size_t first_pass_units = 0;  // of those, the units that passed it
  std::size_t final_pass_units = 0;  // units whose last judged run here passed
  std::size_t whole_plan_runs = 0;   // runs of the whole plan, however they ended
  std::size_t judged_runs = 0;       // of those, the records that judged their unit (JudgesUnit)
  std::size_t aborted_runs = 0;      // of those, the runs cut short by a stop (word "aborted")
  // Of the whole-plan records, each in this column only: units refused before their test
  // (their judged runs count them too), and runs cut short by the board's removal or silence.
  std::size_t wrong_firmware_runs = 0;
  std::size_t not_flashed_runs = 0;
  std::size_t removed_runs = 0;
  std::size_t lost_runs = 0;
  std::size_t partial_runs = 0;                           // runs of one step, in no other figure
  std::optional<double> first_pass_yield = std::nullopt;  // first_pass_units / new_units
  std::optional<double> final_yield = std::nullopt;       // final_pass_units / units
  std::optional<double> retests_per_unit = std::nullopt;  // (judged_runs - units) / units
  // Of the judged runs of the plan once (a looped run takes as long as it was let run), by
  // nearest rank; none without such runs.
  std::optional<std::int64_t> run_time_median_ms = std::nullopt;
  std::optional<std::int64_t> run_time_p95_ms = std::nullopt;

  bool operator==(const YieldFigures&) const = default;
};

struct SummaryGroup {
  // The day ("2026-12-01"), week ("2026-W49"), station, slot, application version or operator;
  // none where the runs do not tell (no slot, no operator).
  std::optional<std::string> key;
  std::optional<std::string> station;  // by slot: the slot's station
  YieldFigures figures;
};

// A fixture: a station's slot, or the station itself where it has none.
struct FixtureHits {
  std::string station;
  std::optional<std::string> slot;
  std::size_t runs = 0;
  std::size_t units = 0;
};

// Where one failure was seen: how many runs and units (of the whole plan), which units by id
// (sorted; runs without an id count as units but have none to list), and at which fixtures,
// most units first.
struct FailureHits {
  std::size_t runs = 0;
  std::size_t units = 0;
  std::vector<std::string> unit_ids;
  std::vector<FixtureHits> fixtures;
};

struct StepFailures {
  int step = 0;
  std::string output;  // the step's texts, as the newest run with it failed stored them
  std::string input;
  FailureHits hits;
};

struct PinFailures {
  FindingLine line;  // a line some finding named, with its pin
  FailureHits hits;
};

struct FindingFailures {
  std::string key;  // FindingLineKey: what it blames, whatever its words
  std::string kind;
  std::vector<FindingLine> lines;
  std::string text;  // the words of its newest finding
  FailureHits hits;
};

// One finding on `units.size()` different units in a row at one fixture: a harness that wears.
struct WearSuspect {
  std::string station;
  std::optional<std::string> slot;
  std::string key;
  std::string kind;
  std::vector<FindingLine> lines;
  std::vector<std::string> units;  // in a row, as judged (a unit without id: its USB serial)
  HistoryTime first_started;       // the first and the last run of the row
  HistoryTime last_started;
  bool ongoing = false;  // the fixture's last judged unit in the window still showed it
};

struct HistorySummary {
  SummaryRequest request;
  YieldFigures total;
  std::vector<SummaryGroup> groups;  // by the request's grouping, in its order; none for All
  // Most units first, then most runs.
  std::vector<StepFailures> failing_steps;
  std::vector<PinFailures> pins;
  std::vector<FindingFailures> findings;
  std::vector<WearSuspect> wear;  // by fixture, then as the rows began
  // Runs of the window whose stored result or coverage this program does not know (written by
  // another program, or behind its back): in no figure above.
  std::size_t unknown_runs = 0;
};

// What the summary is made from, as the store gives it.
struct SummaryRun {
  std::int64_t id = 0;
  std::optional<std::string> dut_id;
  std::optional<std::string> usb_serial;
  std::string station;
  std::optional<std::string> slot;
  std::optional<std::string> operator_name;
  std::string app_version;
  HistoryTime started;
  HistoryTime finished;
  RunResult result = RunResult::Pass;
  RunCoverage coverage = RunCoverage::Plan;
};

struct SummaryFailedStep {
  std::int64_t run_id = 0;
  int step = 0;
  std::string output;
  std::string input;
};

struct SummaryFinding {
  std::int64_t run_id = 0;
  std::string kind;
  std::string text;
  std::vector<FindingLine> lines;
};

struct SummaryRows {
  std::vector<SummaryRun> runs;  // those of the window, by start (then id)
  // Units of the window that had a judged run before it: theirs is no first run here.
  std::set<std::string> judged_before;
  std::vector<SummaryFailedStep> failed_steps;  // one per run and step, of whole-plan runs
  std::vector<SummaryFinding> findings;         // of whole-plan runs, each with its lines
  std::size_t unknown_runs = 0;                 // HistorySummary::unknown_runs; not in runs
};

// The figures the request asks for out of the rows it took.
HistorySummary ComputeSummary(const SummaryRows& rows, const SummaryRequest& request);

// "2026-12-01" and "2026-W49" (ISO 8601 week, its year the Thursday's): the UTC day and week of
// a time.
std::string UtcDay(HistoryTime time);
std::string IsoWeek(HistoryTime time);
