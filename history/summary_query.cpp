#include "history/summary_query.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/iso_time.h"
#include "history/history_schema.h"

namespace {

// The window's runs in the order of the index by start; runs that start in the same millisecond,
// or whose stored time has an offset, are put in order by time and number here (a sort on the
// server by both costs more than all the rest of the summary).
constexpr std::string_view kRuns =
    "SELECT run_id, dut_id, usb_serial, station, slot, operator_name, app_version, started, "
    "finished, result, coverage FROM run_overview";
constexpr std::string_view kRunsOrder = " ORDER BY started";
// The units of the window with a judged run before it, each looked up by the index by unit (a
// subquery per unit: a join would read every earlier run).
constexpr std::string_view kJudgedBefore =
    "SELECT u.dut_id FROM (SELECT DISTINCT w.dut_id FROM runs w";
constexpr std::string_view kEarlierJudged =
    " AND w.dut_id IS NOT NULL) u WHERE (SELECT 1 FROM runs e WHERE e.dut_id = u.dut_id "
    "AND e.started < $1 AND e.coverage <> 'step' "
    "AND e.result IN ('pass', 'fail', 'wrong_firmware', 'not_flashed')";
constexpr std::string_view kEarlierJudgedEnd = " LIMIT 1) IS NOT NULL";
// The summary's statements each read a few thousand rows by index: starting parallel workers
// for them costs more than they save.
constexpr std::string_view kPgSerial = "SET LOCAL max_parallel_workers_per_gather = 0";
// What failed in the window's runs is read from its tables by the range of the runs' numbers, by
// their indexes, and kept here only for the window's whole-plan runs: joined with the runs in
// SQL, every statement would read all the window's runs again.
constexpr std::string_view kFailedSteps =
    "SELECT run_id, n, min(output), min(input) FROM steps WHERE result = 'fail' AND run_id "
    "BETWEEN $1 AND $2 GROUP BY run_id, n";
constexpr std::string_view kFindings =
    "SELECT run_id, seq, kind, summary FROM findings WHERE run_id BETWEEN $1 AND $2 "
    "ORDER BY run_id, seq";
constexpr std::string_view kLines =
    "SELECT run_id, finding_seq, side, input_group, input_bit, output_no, pin FROM finding_lines "
    "WHERE run_id BETWEEN $1 AND $2 ORDER BY run_id, finding_seq, seq";

// The WHERE clause that takes a request's window from a view or table (column prefix p), and
// its parameters: since as $1 where given, so that kEarlierJudged can name it.
struct Window {
  std::string where;
  std::vector<SqlValue> params;
};

Window WindowOf(const SummaryRequest& request, std::string_view p = "") {
  Window window;
  window.where = " WHERE 1 = 1";
  const auto bound = [&](std::string_view condition, HistoryTime time) {
    window.params.push_back(FormatIsoTime(time));
    window.where += " AND ";
    window.where += p;
    window.where += condition;
    window.where += " $" + std::to_string(window.params.size());
  };
  if (request.since)
    bound("started >=", *request.since);
  if (request.until)
    bound("started <", *request.until);
  if (!request.include_simulated) {
    window.where += " AND ";
    window.where += p;
    window.where += "simulated = 0";
  }
  return window;
}

// Reads what a row holds, noting the first thing it cannot read.
class RowReader {
 public:
  std::optional<std::string> optional_text(const SqlRow& row, int column) const {
    return row.is_null(column) ? std::nullopt : std::optional(row.text(column));
  }
  HistoryTime time(const SqlRow& row, int column) {
    const std::string text = row.text(column);
    if (auto time = ParseIsoTime(text))
      return *time;
    note("unreadable time \"" + text + "\"");
    return {};
  }
  // None for a word this program does not know: the caller leaves out what holds it.
  template <typename T>
  std::optional<T> word(const SqlRow& row, int column,
                        std::optional<T> (*from_text)(std::string_view)) const {
    return from_text(row.text(column));
  }
  int count(const SqlRow& row, int column) {
    if (row.is_null(column))
      return 0;
    const std::int64_t value = row.integer(column);
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
      return static_cast<int>(value);
    note("a number out of range (" + std::to_string(value) + ")");
    return 0;
  }
  const std::string& bad() const { return bad_; }

 private:
  void note(std::string why) {
    if (bad_.empty())
      bad_ = std::move(why);
  }
  std::string bad_;
};

std::optional<LineSide> LineSideFromText(std::string_view text) {
  if (text == ToText(LineSide::Input))
    return LineSide::Input;
  if (text == ToText(LineSide::Output))
    return LineSide::Output;
  return std::nullopt;
}

// The failed steps and the findings (with their lines) of the rows' whole-plan runs.
SqlStatus ReadWhatFailed(SqlConnection& db, SummaryRows& rows, RowReader& read) {
  std::vector<std::int64_t> whole_plan;
  for (const SummaryRun& run : rows.runs)
    if (run.coverage != RunCoverage::Step)
      whole_plan.push_back(run.id);
  if (whole_plan.empty())
    return {};
  std::ranges::sort(whole_plan);
  const std::array<SqlValue, 2> range{whole_plan.front(), whole_plan.back()};
  const auto of_window = [&](std::int64_t run_id) {
    return std::ranges::binary_search(whole_plan, run_id);
  };
  SqlStatus status = db.query(kFailedSteps, range, [&](const SqlRow& row) {
    if (of_window(row.integer(0)))
      rows.failed_steps.push_back({row.integer(0), read.count(row, 1), row.text(2), row.text(3)});
  });
  // Findings and their lines both come in the order of their run and number: each line goes to
  // the finding before it.
  std::vector<std::pair<std::int64_t, std::int64_t>> numbers;
  if (status.ok())
    status = db.query(kFindings, range, [&](const SqlRow& row) {
      if (!of_window(row.integer(0)))
        return;
      numbers.emplace_back(row.integer(0), row.integer(1));
      rows.findings.push_back({row.integer(0), row.text(2), row.text(3), {}});
    });
  std::size_t at = 0;
  if (status.ok())
    status = db.query(kLines, range, [&](const SqlRow& row) {
      const std::pair<std::int64_t, std::int64_t> number{row.integer(0), row.integer(1)};
      while (at < numbers.size() && numbers[at] < number)
        ++at;
      if (at == numbers.size() || numbers[at] != number)
        return;
      // A line on a side this program does not know names no pin it can count.
      const std::optional<LineSide> side = read.word(row, 2, LineSideFromText);
      if (!side)
        return;
      FindingLine line;
      line.side = *side;
      line.group = read.count(row, 3);
      line.bit = read.count(row, 4);
      line.output = read.count(row, 5);
      line.pin = row.text(6);
      rows.findings[at].lines.push_back(std::move(line));
    });
  return status;
}

}  // namespace

HistoryResult<SummaryRows> ReadSummaryRows(SqlConnection& db, const std::string& where,
                                           const SummaryRequest& request) {
  const auto not_read = [&](const std::string& why) {
    return HistoryError{HistoryErrorKind::ReadFailed,
                        "the summary could not be read from " + where + ": " + why};
  };
  if (SqlStatus status = db.begin_read(); !status.ok())
    return not_read(DescribeFailure(status));
  SqlTransaction transaction(db);
  if (db.dialect() == SqlDialect::PostgreSQL) {
    if (SqlStatus status = db.query(kPgSerial, {}, nullptr); !status.ok())
      return not_read(DescribeFailure(status));
  }

  SummaryRows rows;
  RowReader read;
  const Window window = WindowOf(request);
  SqlStatus status = db.query(std::string(kRuns) + window.where + std::string(kRunsOrder),
                              window.params, [&](const SqlRow& row) {
                                const auto result = read.word(row, 9, RunResultFromText);
                                const auto coverage = read.word(row, 10, RunCoverageFromText);
                                if (!result || !coverage) {
                                  ++rows.unknown_runs;
                                  return;
                                }
                                SummaryRun& run = rows.runs.emplace_back();
                                run.id = row.integer(0);
                                run.dut_id = read.optional_text(row, 1);
                                run.usb_serial = read.optional_text(row, 2);
                                run.station = row.text(3);
                                run.slot = read.optional_text(row, 4);
                                run.operator_name = read.optional_text(row, 5);
                                run.app_version = row.text(6);
                                run.started = read.time(row, 7);
                                run.finished = read.time(row, 8);
                                run.result = *result;
                                run.coverage = *coverage;
                              });
  const auto by_start = [](const SummaryRun& a, const SummaryRun& b) {
    return std::tie(a.started, a.id) < std::tie(b.started, b.id);
  };
  if (!std::ranges::is_sorted(rows.runs, by_start))
    std::ranges::sort(rows.runs, by_start);
  if (status.ok() && request.since && !rows.runs.empty()) {
    const Window earlier = WindowOf(request, "w.");
    std::string sql = std::string(kJudgedBefore) + earlier.where + std::string(kEarlierJudged);
    if (!request.include_simulated)
      sql += " AND e.simulated = 0";
    sql += kEarlierJudgedEnd;
    status = db.query(sql, earlier.params,
                      [&](const SqlRow& row) { rows.judged_before.insert(row.text(0)); });
  }
  if (status.ok())
    status = ReadWhatFailed(db, rows, read);
  if (!status.ok())
    return not_read(DescribeFailure(status));
  if (!read.bad().empty())
    return not_read(read.bad());
  return rows;
}
