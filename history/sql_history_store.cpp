/*
 * Stores runs and flashes through one SqlConnection, reads them back by filter and removes them by
 * id. A write opens a transaction, looks for the record's uid, settles the attempt number, inserts
 * the main row to learn its id, and for a run adds steps, findings and finding lines under that id
 * before it commits. A query for runs reads the main rows first, then fetches their steps and
 * findings with the same filter as a subquery and attaches them by run id. Row callbacks cannot
 * report failure, so a value they cannot read is noted in a string that is checked once the
 * statements are done. Failures come back as HistoryError values whose text names the store by
 * where_.
 */
#include "history/sql_history_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/iso_time.h"
#include "history/details_depth.h"
#include "history/finding_lines.h"
#include "history/history_schema.h"
#include "history/summary_query.h"

namespace {

// The 21 parameters stand in the order of run_row in write_run, so a column added here needs its
// value at the same place there. RETURNING id hands the new key to the row callback.
constexpr std::string_view kInsertRun =
    "INSERT INTO runs (station, program_version, board_path, firmware, app_version, "
    "boot_version, usb_serial, dut_id, simulated, started, finished, settle_ms, result, note, "
    "uid, coverage, repetitions, program, operator_name, slot, attempt) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, "
    "$19, $20, $21) RETURNING id";
// Left open after VALUES: InsertRows takes this text with the column count and one flat list of
// values.
constexpr std::string_view kInsertSteps =
    "INSERT INTO steps (run_id, seq, repetition, n, output, input, result, rest1, rest2, "
    "active1, active2) VALUES ";
// Must equal both the columns named above and the values that insert_steps appends per step: three
// steps make 33 values. A mismatch would shift values into the wrong columns.
constexpr std::size_t kStepColumnCount = 11;
constexpr std::string_view kInsertFindings =
    "INSERT INTO findings (run_id, seq, kind, summary, details, line_key) VALUES ";
// The same rule for findings: six columns, and six values per finding in write_run.
constexpr std::size_t kFindingColumnCount = 6;
// Its parameters follow the order of flash_row in write_flash.
constexpr std::string_view kInsertFlash =
    "INSERT INTO flashes (station, program_version, board_path, serial, dut_id, simulated, "
    "started, finished, image_size, image_sha256, expected_version, found_version, result, "
    "duration_ms, message, uid, version_before, program, operator_name, slot, attempt) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, "
    "$19, $20, $21) RETURNING id";
// A record forwarded again after its acknowledgement was lost is found by its own id.
constexpr std::string_view kRunByUid = "SELECT id FROM runs WHERE uid = $1";
constexpr std::string_view kFlashByUid = "SELECT id FROM flashes WHERE uid = $1";
// Each delete takes the run's or flash's id as its only parameter, which lets remove() run a list
// of them with one set of parameters.
constexpr std::string_view kDeleteRun = "DELETE FROM runs WHERE id = $1";
constexpr std::string_view kDeleteSteps = "DELETE FROM steps WHERE run_id = $1";
constexpr std::string_view kDeleteFindings = "DELETE FROM findings WHERE run_id = $1";
constexpr std::string_view kDeleteFindingLines = "DELETE FROM finding_lines WHERE run_id = $1";
constexpr std::string_view kDeleteFlash = "DELETE FROM flashes WHERE id = $1";
// The stations that have runs; the caller adds its conditions and its page.
constexpr std::string_view kStations = "SELECT DISTINCT station FROM runs WHERE 1 = 1";
// A unit's runs counted and its newest one, in one statement that the index by unit serves.
constexpr std::string_view kUnitRuns =
    "SELECT count(*) OVER (), result, finished FROM runs WHERE dut_id = $1 "
    "ORDER BY started DESC, id DESC LIMIT 1";
// The window count is taken before LIMIT cuts the rows, so the single row returned carries the
// total: five earlier runs give one row with 5 in it. When no run matches there is no row at all,
// not a row with 0.
constexpr std::string_view kUnitRunsBefore =
    "SELECT count(*) OVER (), result, finished FROM runs WHERE dut_id = $1 AND started < $2 "
    "ORDER BY started DESC, id DESC LIMIT 1";
// A unit's runs that started before a time, by the index by unit.
constexpr std::string_view kRunsBefore =
    "SELECT count(*) FROM runs WHERE dut_id = $1 AND started < $2";
constexpr std::string_view kCountRecords =
    "SELECT (SELECT count(*) FROM runs) + (SELECT count(*) FROM flashes)";

// do_query_runs reads these columns by position, id as 0 to attempt as 21, so a new column belongs
// at the end or every later number there changes.
constexpr std::string_view kRunColumns =
    "SELECT id, station, program_version, board_path, firmware, app_version, boot_version, "
    "usb_serial, dut_id, simulated, started, finished, settle_ms, result, note, uid, coverage, "
    "repetitions, program, operator_name, slot, attempt FROM runs";
// The step columns begin at position 1 here and in kStepChunk, after run_id or seq, and keep one
// order in both, so StepOfRow serves the two.
constexpr std::string_view kStepColumns =
    "SELECT run_id, repetition, n, output, input, result, rest1, rest2, active1, active2 "
    "FROM steps";
// A stored run's steps a chunk at a time, after the last one read.
constexpr std::string_view kStepChunk =
    "SELECT seq, repetition, n, output, input, result, rest1, rest2, active1, active2 "
    "FROM steps WHERE run_id = $1 AND seq > $2 ORDER BY seq LIMIT $3";
// Steps are read and written this many at a time: memory stays flat however long the run.
constexpr std::int64_t kStepsPerChunk = 512;
// The caller adds the runs wanted and the GROUP BY that this count needs.
constexpr std::string_view kStepCounts = "SELECT run_id, count(*) FROM steps";
constexpr std::string_view kFindingColumns = "SELECT run_id, kind, summary, details FROM findings";
// Read by position in do_query_flashes, from id as 0 to attempt as 21.
constexpr std::string_view kFlashColumns =
    "SELECT id, station, program_version, board_path, serial, dut_id, simulated, started, "
    "finished, image_size, image_sha256, expected_version, found_version, result, duration_ms, "
    "message, uid, version_before, program, operator_name, slot, attempt FROM flashes";

// An absent text is stored as null, which keeps it distinct from a text that is present but empty;
// OptionalText reverses this.
SqlValue Optional(const std::optional<std::string>& text) {
  return text ? SqlValue(*text) : SqlValue();
}
// Widened to a signed 64-bit integer before it is stored, so an image with its top bit set stays
// positive: 0x80000000 goes in as 2147483648. OptionalImage narrows it again.
SqlValue Optional(const std::optional<std::uint32_t>& image) {
  return image ? SqlValue(static_cast<std::int64_t>(*image)) : SqlValue();
}
// Copies the characters, so the value does not depend on the buffer that the view points into.
SqlValue Text(std::string_view text) {
  return std::string(text);
}
// No uid is stored as null rather than as an empty text. This matches find_by_uid, which does not
// look an empty uid up, and the queries, which turn null back into an empty string.
SqlValue Uid(const std::string& uid) {
  return uid.empty() ? SqlValue() : SqlValue(uid);
}
SqlValue Program(const std::optional<std::string_view>& program) {
  return program ? Text(*program) : SqlValue();
}
SqlValue Optional(const std::optional<int>& number) {
  return number ? SqlValue(std::int64_t{*number}) : SqlValue();
}

std::optional<std::string> OptionalText(const SqlRow& row, int column) {
  return row.is_null(column) ? std::nullopt : std::optional(row.text(column));
}
std::optional<std::uint32_t> OptionalImage(const SqlRow& row, int column) {
  return row.is_null(column) ? std::nullopt
                             : std::optional(static_cast<std::uint32_t>(row.integer(column)));
}

// A stored word read back; one this program does not know is kept as it stood (UnknownWord),
// beside the value that judges least.
template <typename T>
T Word(const SqlRow& row, int column, std::optional<T> (*from_text)(std::string_view), T least,
       UnknownWord& unknown) {
  // Kept in a local because it is needed twice: to parse, and to be moved into `unknown` when the
  // parse fails. A run result stored as "skipped" reads as Aborted, with "skipped" in
  // unknown_result.
  std::string text = row.text(column);
  if (auto value = from_text(text))
    return *value;
  unknown = std::move(text);
  return least;
}

// A stored count that a record holds as an int; one out of its range marks the row unreadable.
std::optional<int> OptionalCount(const SqlRow& row, int column, std::string& bad) {
  // Null is a plain absence and leaves `bad` alone.
  if (row.is_null(column))
    return std::nullopt;
  const std::int64_t value = row.integer(column);
  if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
    return static_cast<int>(value);
  // Only the first problem of a query is kept, so the message names the value met first. A stored
  // 3000000000 gives "a number out of range (3000000000)".
  if (bad.empty())
    bad = "a number out of range (" + std::to_string(value) + ")";
  return std::nullopt;
}

// Unlike Word there is no fallback value: an unknown program is left absent with its text in
// `unknown`, while a null column leaves both unset. A caller that must tell the two apart has to
// look at `unknown`.
std::optional<RecordingProgram> OptionalProgram(const SqlRow& row, int column,
                                                UnknownWord& unknown) {
  if (row.is_null(column))
    return std::nullopt;
  std::string text = row.text(column);
  if (auto program = RecordingProgramFromText(text))
    return program;
  unknown = std::move(text);
  return std::nullopt;
}

// A step from its columns repetition, n, output, input, result, rest1, rest2, active1, active2,
// starting at `first`.
TestStepRecord StepOfRow(const SqlRow& row, int first) {
  TestStepRecord step;
  step.repetition = static_cast<int>(row.integer(first));
  step.n = static_cast<int>(row.integer(first + 1));
  step.output = row.text(first + 2);
  step.input = row.text(first + 3);
  // A verdict that cannot be read counts as Fail, so such a step is never taken for a passed one.
  step.result = Word(row, first + 4, StepVerdictFromText, StepVerdict::Fail, step.unknown_result);
  step.rest_image1 = OptionalImage(row, first + 5);
  step.rest_image2 = OptionalImage(row, first + 6);
  step.active_image1 = OptionalImage(row, first + 7);
  step.active_image2 = OptionalImage(row, first + 8);
  return step;
}

// Reports through `bad` as OptionalCount does. The time returned after a failure is only a
// placeholder, so a caller has to check `bad` before it hands the rows on.
HistoryTime Time(const SqlRow& row, int column, std::string& bad) {
  const std::string text = row.text(column);
  if (auto time = ParseIsoTime(text))
    return *time;
  if (bad.empty())
    bad = "unreadable time \"" + text + "\"";
  return {};
}

// The WHERE, ORDER BY and LIMIT clauses of a query over runs or flashes, and their parameters.
struct Filter {
  // Each $n in this text refers to params[n - 1]. A statement that embeds the clauses must
  // therefore bind these same parameters, and any of its own would have to be numbered after them.
  std::string clauses;
  std::vector<SqlValue> params;
};

// " LIMIT n", or nothing for 0 (all).
std::string LimitClause(std::size_t limit) {
  if (limit == 0)
    return {};
  // Both backends count rows in a signed 64-bit integer.
  constexpr std::size_t kMostRows = std::numeric_limits<std::int64_t>::max();
  return " LIMIT " + std::to_string(std::min(limit, kMostRows));
}

// Values travel as parameters and only fixed text and the row limit are written into the clauses.
// With dut_id "A1", result "pass" and limit 10 the text is " WHERE 1 = 1 AND dut_id = $1 AND
// result = $2 ORDER BY started DESC, id DESC LIMIT 10", with two parameters.
Filter MakeFilter(const HistoryQuery& query) {
  Filter filter;
  // The condition that is always true lets each later one begin with AND, whichever of them is
  // first.
  filter.clauses = " WHERE 1 = 1";
  // The value is pushed before its number is written, so the size of params is already the 1-based
  // position of this value.
  const auto add = [&](std::string_view condition, SqlValue value) {
    filter.params.push_back(std::move(value));
    filter.clauses += " AND ";
    filter.clauses += condition;
    filter.clauses += " $";
    filter.clauses += std::to_string(filter.params.size());
  };
  if (query.dut_id)
    add("dut_id =", *query.dut_id);
  // The bound is inclusive and is written by the same FormatIsoTime that wrote the column, so both
  // sides of the comparison have one form.
  if (query.since)
    add("started >=", FormatIsoTime(*query.since));
  if (query.result)
    add("result =", *query.result);
  if (query.no_simulated)
    filter.clauses += " AND simulated = 0";
  if (query.id)
    add("id =", *query.id);
  if (query.whole_plan_only)
    filter.clauses += " AND coverage <> 'step'";
  if (query.station)
    add("station =", *query.station);
  // The id settles the order of records with equal start times. Without it a LIMIT could cut such
  // a tie differently each time, and do_query_runs relies on its subqueries picking the same runs
  // as its first query.
  filter.clauses += query.oldest_first ? " ORDER BY id ASC" : " ORDER BY started DESC, id DESC";
  filter.clauses += LimitClause(query.limit);
  return filter;
}

// What kind of failure kept a record out: its own data, refused for good, or a passing one.
HistoryErrorKind KindOfRefusal(const SqlStatus& status) {
  // Everything but Refused counts as WriteFailed, Duplicate included; that is what a caller sees
  // if the other copy of a duplicate cannot be found.
  return status.failure == SqlFailure::Refused ? HistoryErrorKind::Refused
                                               : HistoryErrorKind::WriteFailed;
}

}  // namespace

// `seq` goes in as the last number used and comes out advanced by the number of steps, so batches
// join without a gap: three steps from 0 become 1 to 3, and the next batch starts at 4. Numbers
// must start at 1, because StoredSteps reads from after 0 and do_query_runs takes the first steps
// by `seq <= most_steps`.
SqlStatus SqlHistoryStore::insert_steps(std::int64_t id, std::span<const TestStepRecord> steps,
                                        std::int64_t& seq) {
  std::vector<SqlValue> values;
  values.reserve(steps.size() * kStepColumnCount);
  for (const TestStepRecord& step : steps) {
    // The order is that of the columns in kInsertSteps; `++seq` stands once in the list, so each
    // step takes one number.
    values.insert(values.end(), {id, ++seq, std::int64_t{step.repetition}, std::int64_t{step.n},
                                 step.output, step.input, Text(ResultText(step)),
                                 Optional(step.rest_image1), Optional(step.rest_image2),
                                 Optional(step.active_image1), Optional(step.active_image2)});
  }
  return InsertRows(*db_, kInsertSteps, kStepColumnCount, values);
}

// write_run looks for the uid itself, so a duplicate here means that the store still refused the
// insert or the commit. The second lookup waits until write_run has returned, when its transaction
// object is gone and the connection is free for a fresh query.
HistoryResult<std::int64_t> SqlHistoryStore::do_record_run(const SelfTestRun& run,
                                                           StepSource& more) {
  bool duplicate = false;
  HistoryResult<std::int64_t> written = write_run(run, more, duplicate);
  if (!duplicate)
    return written;
  return kept_before(kRunByUid, run.uid, written.error());
}

HistoryResult<std::int64_t> SqlHistoryStore::write_run(const SelfTestRun& run, StepSource& more,
                                                       bool& duplicate) {
  // Also sets `duplicate`, which do_record_run reads afterwards. It is meant to be called only on
  // the way out, with the status that ended the write.
  const auto not_kept = [&](const SqlStatus& status) {
    duplicate = status.failure == SqlFailure::Duplicate;
    return HistoryError{KindOfRefusal(status), "the self-test run was not recorded in " + where_ +
                                                   ": " + DescribeFailure(status)};
  };
  // For a step source that fails: there is no SqlStatus to judge, so `duplicate` stays false and
  // the kind is WriteFailed, not a refusal of the record's own data.
  const auto not_kept_because = [&](const std::string& why) {
    return HistoryError{HistoryErrorKind::WriteFailed,
                        "the self-test run was not recorded in " + where_ + ": " + why};
  };
  if (SqlStatus status = db_->begin_write(); !status.ok())
    return not_kept(status);
  // Made only after begin_write has succeeded, so it never stands for a transaction that was not
  // opened. Every return between here and commit leaves the write uncommitted.
  SqlTransaction transaction(*db_);
  std::optional<std::int64_t> kept;
  // Looked up inside the write transaction and before any insert, so a record sent twice costs one
  // query and adds no rows.
  if (SqlStatus status = find_by_uid(kRunByUid, run.uid, kept); !status.ok())
    return not_kept(status);
  // Already stored: the caller gets the id of the first copy, just as if this call had written it.
  if (kept)
    return *kept;
  // The run is const, so a number worked out by attempt_of goes into this copy, and the copy is
  // what the row stores.
  std::optional<int> attempt = run.attempt;
  if (SqlStatus status = attempt_of(run.dut_id, run.started, attempt); !status.ok())
    return not_kept(status);

  // Listed in the order of $1 to $21 in kInsertRun. A value left out would still compile, since
  // the array fills its end with default values, and each value after the gap would land one
  // column too early.
  const std::array<SqlValue, 21> run_row{
      run.station,
      run.program_version,
      run.board_path,
      Text(FirmwareText(run)),
      run.app_version,
      Optional(run.boot_version),
      Optional(run.usb_serial),
      Optional(run.dut_id),
      std::int64_t{run.simulated ? 1 : 0},
      FormatIsoTime(run.started),
      FormatIsoTime(run.finished),
      run.settle_ms,
      Text(ResultText(run)),
      Optional(run.note),
      Uid(run.uid),
      Text(CoverageText(run)),
      std::int64_t{run.repetitions},
      Program(ProgramText(run)),
      Optional(run.operator_name),
      Optional(run.slot),
      Optional(attempt),
  };
  std::int64_t id = 0;
  if (SqlStatus status =
          db_->query(kInsertRun, run_row, [&](const SqlRow& row) { id = row.integer(0); });
      !status.ok())
    return not_kept(status);

  // One counter runs through the record's own steps and all chunks from the source. Two steps in
  // the record followed by chunks of 512 and 100 are numbered 1 to 2, 3 to 514 and 515 to 614.
  std::int64_t seq = 0;
  if (SqlStatus status = insert_steps(id, run.steps, seq); !status.ok())
    return not_kept(status);
  // The steps that the record does not hold come a chunk at a time, inside the same
  // transaction: the store has the run whole or not at all.
  if (auto rewound = more.rewind(); !rewound)
    return not_kept_because(rewound.error().message);
  // One buffer is reused for each chunk, so memory follows the size of a chunk and not the length
  // of the run.
  std::vector<TestStepRecord> chunk;
  for (;;) {
    if (auto given = more.next(chunk); !given)
      return not_kept_because(given.error().message);
    // An empty chunk from a successful call is the only sign of the end, so a source with steps
    // left must not return one.
    if (chunk.empty())
      break;
    if (SqlStatus status = insert_steps(id, chunk, seq); !status.ok())
      return not_kept(status);
  }
  // Each finding with the lines it names beside it, so that reports count pins and wires without
  // reading every finding's details.
  std::vector<SqlValue> values;
  std::vector<SqlValue> line_values;
  // Findings are numbered from 1 again, on their own, in their own table.
  seq = 0;
  for (const FindingRecord& finding : run.findings) {
    // The lines and the key are derived from the bounded text, the one that is stored, and not
    // from the record's original details. That way finding_lines cannot name a line that the
    // stored details do not give.
    std::string details = BoundedDetails(finding.details_json);
    // Has to come before the insert below, which moves `details` away.
    const std::vector<FindingLine> lines = FindingLinesOf(details);
    values.insert(values.end(), {id, ++seq, finding.kind, finding.text, std::move(details),
                                 FindingLineKey(finding.kind, lines)});
    // Uses `seq` as the insert above has just advanced it, so these rows carry the number of the
    // finding they belong to.
    AppendFindingLineValues(line_values, id, seq, lines);
  }
  if (SqlStatus status = InsertRows(*db_, kInsertFindings, kFindingColumnCount, values);
      !status.ok())
    return not_kept(status);
  if (SqlStatus status =
          InsertRows(*db_, kInsertFindingLines, kFindingLineColumnCount, line_values);
      !status.ok())
    return not_kept(status);
  // A duplicate that shows only at commit goes the same way as one at an insert and is looked up
  // again by do_record_run.
  if (SqlStatus status = transaction.commit(); !status.ok())
    return not_kept(status);
  // The id is given out only after the commit, so a caller that has it may drop its own copy of
  // the run.
  return id;
}

// The same two stages as do_record_run: write, and after a duplicate look up the copy that won.
HistoryResult<std::int64_t> SqlHistoryStore::do_record_flash(const FlashRecord& flash) {
  bool duplicate = false;
  HistoryResult<std::int64_t> written = write_flash(flash, duplicate);
  if (!duplicate)
    return written;
  return kept_before(kFlashByUid, flash.uid, written.error());
}

// Follows write_run step by step, but a flash is a single row, so the commit comes straight after
// the insert.
HistoryResult<std::int64_t> SqlHistoryStore::write_flash(const FlashRecord& flash,
                                                         bool& duplicate) {
  const auto not_kept = [&](const SqlStatus& status) {
    duplicate = status.failure == SqlFailure::Duplicate;
    return HistoryError{KindOfRefusal(status),
                        "the flash was not recorded in " + where_ + ": " + DescribeFailure(status)};
  };
  if (SqlStatus status = db_->begin_write(); !status.ok())
    return not_kept(status);
  SqlTransaction transaction(*db_);
  std::optional<std::int64_t> kept;
  if (SqlStatus status = find_by_uid(kFlashByUid, flash.uid, kept); !status.ok())
    return not_kept(status);
  if (kept)
    return *kept;
  // A flash is its unit's attempt only in a station's slot, where it begins one; elsewhere it
  // is no run and has none.
  std::optional<int> attempt = flash.attempt;
  // Passing no unit makes attempt_of return at once, so a flash outside a slot keeps whatever
  // attempt it carries. In a slot the count is of runs, not flashes: after two earlier runs the
  // flash is attempt 3, and the run that follows it is 3 as well.
  if (SqlStatus status =
          attempt_of(flash.slot ? flash.dut_id : std::nullopt, flash.started, attempt);
      !status.ok())
    return not_kept(status);
  // In the order of $1 to $21 in kInsertFlash, with the same trap as run_row: a missing value
  // compiles and shifts the rest.
  const std::array<SqlValue, 21> flash_row{
      flash.station,
      flash.program_version,
      flash.board_path,
      Optional(flash.serial),
      Optional(flash.dut_id),
      std::int64_t{flash.simulated ? 1 : 0},
      FormatIsoTime(flash.started),
      FormatIsoTime(flash.finished),
      flash.image_size,
      flash.image_sha256,
      flash.expected_version,
      Optional(flash.found_version),
      Text(ResultText(flash)),
      flash.duration_ms,
      flash.message,
      Uid(flash.uid),
      Optional(flash.version_before),
      Program(ProgramText(flash)),
      Optional(flash.operator_name),
      Optional(flash.slot),
      Optional(attempt),
  };
  std::int64_t id = 0;
  if (SqlStatus status =
          db_->query(kInsertFlash, flash_row, [&](const SqlRow& row) { id = row.integer(0); });
      !status.ok())
    return not_kept(status);
  if (SqlStatus status = transaction.commit(); !status.ok())
    return not_kept(status);
  return id;
}

// Uses up to four statements: the runs, their steps, their step counts when steps are capped, and
// their findings. The result is all or nothing: a failure in any of them, or one unreadable value,
// returns an error and no runs.
HistoryResult<std::vector<SelfTestRun>> SqlHistoryStore::do_query_runs(const HistoryQuery& query) {
  // Checked before the database is touched, so a misspelt result is reported as a bad query
  // instead of looking like a history with no matches.
  if (query.result && !RunResultFromText(*query.result))
    return HistoryError{HistoryErrorKind::BadQuery, "no self-test run has the result \"" +
                                                        *query.result +
                                                        "\": it is one of pass, fail, aborted"};
  const auto not_read = [&](const std::string& why) {
    return HistoryError{HistoryErrorKind::ReadFailed,
                        "the self-test runs could not be read from " + where_ + ": " + why};
  };
  // The later statements select the runs again by the filter instead of by a list of ids, so all
  // of them are kept in one read transaction; a run recorded in between could otherwise move the
  // window that LIMIT cuts.
  if (SqlStatus status = db_->begin_read(); !status.ok())
    return not_read(DescribeFailure(status));
  SqlTransaction transaction(*db_);

  const Filter filter = MakeFilter(query);
  std::vector<SelfTestRun> runs;
  // Maps a run's id to its position in `runs`. Positions stay valid while the vector grows, where
  // pointers to its elements would not.
  std::unordered_map<std::int64_t, std::size_t> index;
  std::string bad;
  SqlStatus status =
      db_->query(std::string(kRunColumns) + filter.clauses, filter.params, [&](const SqlRow& row) {
        // This reference holds only until the next row, whose emplace_back may move the vector's
        // storage.
        SelfTestRun& run = runs.emplace_back();
        run.id = row.integer(0);
        run.station = row.text(1);
        run.program_version = row.text(2);
        run.board_path = row.text(3);
        // The columns are numbered as in kRunColumns.
        run.firmware = Word(row, 4, FirmwareKindOfReportWord, FirmwareKind::UnmarkedApplication,
                            run.unknown_firmware);
        run.app_version = row.text(5);
        run.boot_version = OptionalText(row, 6);
        run.usb_serial = OptionalText(row, 7);
        run.dut_id = OptionalText(row, 8);
        run.simulated = row.integer(9) != 0;
        run.started = Time(row, 10, bad);
        run.finished = Time(row, 11, bad);
        run.settle_ms = row.integer(12);
        // An unknown result reads as Aborted, neither a pass nor a fail, and its own word stays in
        // unknown_result.
        run.result = Word(row, 13, RunResultFromText, RunResult::Aborted, run.unknown_result);
        run.note = OptionalText(row, 14);
        run.uid = OptionalText(row, 15).value_or("");
        run.coverage = Word(row, 16, RunCoverageFromText, RunCoverage::Step, run.unknown_coverage);
        run.repetitions = static_cast<int>(row.integer(17));
        run.program = OptionalProgram(row, 18, run.unknown_program);
        run.operator_name = OptionalText(row, 19);
        run.slot = OptionalText(row, 20);
        run.attempt = OptionalCount(row, 21, bad);
        // The run was appended at the top of this callback, so it is the last element.
        index.emplace(run.id, runs.size() - 1);
      });
  if (!status.ok())
    return not_read(DescribeFailure(status));
  // With no runs there is nothing to attach. `bad` needs no check here, since only a row could
  // have set it.
  if (runs.empty())
    return runs;

  // The steps and findings of just these runs: the same filter, as a subquery.
  const std::string these_runs = " WHERE run_id IN (SELECT id FROM runs" + filter.clauses + ")";
  // Sorted by run and then by number, so the plain push_back in the callbacks below leaves each
  // run's steps and findings in recorded order.
  const std::string of_these_runs = these_runs + " ORDER BY run_id, seq";
  // A run's steps are numbered from 1: the first of them are taken by their numbers, through
  // the key, however many the run holds.
  const std::string steps_taken =
      query.most_steps == 0 ? of_these_runs
                            : these_runs + " AND seq <= " +
                                  std::to_string(std::min<std::size_t>(
                                      query.most_steps, std::numeric_limits<std::int32_t>::max())) +
                                  " ORDER BY run_id, seq";
  // The filter's parameters are bound again, because the subquery repeats its $1, $2 and so on.
  if (!query.without_steps)
    status =
        db_->query(std::string(kStepColumns) + steps_taken, filter.params, [&](const SqlRow& row) {
          // A row whose run is not among those read is dropped; operator[] on the map would
          // instead add position 0 for it and attach the step to the first run.
          const auto it = index.find(row.integer(0));
          if (it == index.end())
            return;
          runs[it->second].steps.push_back(StepOfRow(row, 1));
        });
  // Counting is needed only when a cap may have cut steps off. The check of `status` comes first
  // so that a failed step query is not overwritten by the result of this one.
  if (status.ok() && !query.without_steps && query.most_steps != 0)
    status = db_->query(std::string(kStepCounts) + these_runs + " GROUP BY run_id", filter.params,
                        [&](const SqlRow& row) {
                          const auto it = index.find(row.integer(0));
                          if (it == index.end())
                            return;
                          SelfTestRun& run = runs[it->second];
                          // A run with 1000 steps read with most_steps 200 gets 800 here. The
                          // floor at 0 keeps the number from going negative should fewer rows be
                          // counted than were read.
                          run.steps_left_out = std::max<std::int64_t>(
                              0, row.integer(1) - static_cast<std::int64_t>(run.steps.size()));
                        });
  // Covers both statements above, whichever of them ran last.
  if (!status.ok())
    return not_read(DescribeFailure(status));
  status = db_->query(
      std::string(kFindingColumns) + of_these_runs, filter.params, [&](const SqlRow& row) {
        const auto it = index.find(row.integer(0));
        if (it == index.end())
          return;
        runs[it->second].findings.push_back({row.text(1), row.text(2), row.text(3)});
      });
  if (!status.ok())
    return not_read(DescribeFailure(status));
  // Checked after the SQL failures, so a broken connection is reported before an odd value. The
  // placeholders that Time and OptionalCount left in the runs never reach the caller.
  if (!bad.empty())
    return not_read(bad);
  return runs;
}

// One statement is enough here, as a flash has no rows in other tables; the handling of words,
// times and `bad` is that of do_query_runs.
HistoryResult<std::vector<FlashRecord>> SqlHistoryStore::do_query_flashes(
    const HistoryQuery& query) {
  if (query.result && !FlashResultFromText(*query.result))
    return HistoryError{HistoryErrorKind::BadQuery,
                        "no flash has the result \"" + *query.result +
                            "\": it is one of verified, failed, aborted"};
  const auto not_read = [&](const std::string& why) {
    return HistoryError{HistoryErrorKind::ReadFailed,
                        "the flashes could not be read from " + where_ + ": " + why};
  };
  if (SqlStatus status = db_->begin_read(); !status.ok())
    return not_read(DescribeFailure(status));
  SqlTransaction transaction(*db_);
  const Filter filter = MakeFilter(query);
  std::vector<FlashRecord> flashes;
  std::string bad;
  const SqlStatus status = db_->query(
      std::string(kFlashColumns) + filter.clauses, filter.params, [&](const SqlRow& row) {
        FlashRecord& flash = flashes.emplace_back();
        flash.id = row.integer(0);
        flash.station = row.text(1);
        flash.program_version = row.text(2);
        flash.board_path = row.text(3);
        flash.serial = OptionalText(row, 4);
        flash.dut_id = OptionalText(row, 5);
        flash.simulated = row.integer(6) != 0;
        flash.started = Time(row, 7, bad);
        flash.finished = Time(row, 8, bad);
        flash.image_size = row.integer(9);
        flash.image_sha256 = row.text(10);
        flash.expected_version = row.text(11);
        flash.found_version = OptionalText(row, 12);
        // An unknown result reads as Failed, so it cannot pass for a verified flash.
        flash.result =
            Word(row, 13, FlashResultFromText, FlashResult::Failed, flash.unknown_result);
        flash.duration_ms = row.integer(14);
        flash.message = row.text(15);
        flash.uid = OptionalText(row, 16).value_or("");
        flash.version_before = OptionalText(row, 17);
        flash.program = OptionalProgram(row, 18, flash.unknown_program);
        flash.operator_name = OptionalText(row, 19);
        flash.slot = OptionalText(row, 20);
        flash.attempt = OptionalCount(row, 21, bad);
      });
  if (!status.ok())
    return not_read(DescribeFailure(status));
  if (!bad.empty())
    return not_read(bad);
  return flashes;
}

// A unit without matching runs yields no row, so `found` goes back as it was constructed and the
// call still succeeds. No transaction is opened, because the count and the newest run come from
// one statement.
HistoryResult<UnitRuns> SqlHistoryStore::do_unit_runs(std::string_view dut_id,
                                                      std::optional<HistoryTime> before) {
  const auto not_read = [&](const std::string& why) {
    return HistoryError{HistoryErrorKind::ReadFailed,
                        "the unit's runs could not be read from " + where_ + ": " + why};
  };
  UnitRuns found;
  std::string bad;
  std::vector<SqlValue> params{std::string(dut_id)};
  // Added only with `before`, since the number of parameters must fit the statement chosen below:
  // kUnitRuns has $1 alone, kUnitRunsBefore has $2 too.
  if (before)
    params.emplace_back(FormatIsoTime(*before));
  const SqlStatus status =
      db_->query(before ? kUnitRunsBefore : kUnitRuns, params, [&](const SqlRow& row) {
        found.runs = row.integer(0);
        // A result this program does not know tells nothing of how the unit's last run ended.
        found.last_result = RunResultFromText(row.text(1));
        found.last_finished = Time(row, 2, bad);
      });
  if (!status.ok())
    return not_read(DescribeFailure(status));
  if (!bad.empty())
    return not_read(bad);
  return found;
}

// Reading and computing are kept apart: ReadSummaryRows fetches what the request needs, and
// ComputeSummary works on those rows without the connection.
HistoryResult<HistorySummary> SqlHistoryStore::do_summary(const SummaryRequest& request) {
  auto rows = ReadSummaryRows(*db_, where_, request);
  if (!rows)
    return rows.error();
  return ComputeSummary(rows.value(), request);
}

// Pages by name, not by offset: the caller passes the last name it got as `after`. With stations
// A, B and C and a limit of 2, the first call gives A and B, and the call after B gives C.
HistoryResult<std::vector<std::string>> SqlHistoryStore::do_stations(const StationsQuery& query) {
  std::string sql(kStations);
  std::vector<SqlValue> params;
  if (query.no_simulated)
    sql += " AND simulated = 0";
  if (query.after) {
    // The only parameter this statement can have, so its number is fixed as $1; another condition
    // with a value would need numbering as in MakeFilter.
    params.emplace_back(*query.after);
    sql += " AND station > $1";
  }
  sql += " ORDER BY station" + LimitClause(query.limit);
  std::vector<std::string> names;
  const SqlStatus status =
      db_->query(sql, params, [&](const SqlRow& row) { names.push_back(row.text(0)); });
  if (!status.ok())
    return HistoryError{HistoryErrorKind::ReadFailed, "the stations could not be read from " +
                                                          where_ + ": " + DescribeFailure(status)};
  return names;
}

// If the lookup fails or finds nothing, the original refusal is returned, not the lookup's own
// error, so the message still says why the record was not written. An empty uid ends there too, as
// find_by_uid finds none for it.
HistoryResult<std::int64_t> SqlHistoryStore::kept_before(std::string_view sql,
                                                         const std::string& uid,
                                                         const HistoryError& refusal) {
  // The other copy committed before the store refused this one: it is the record, whole.
  std::optional<std::int64_t> kept;
  if (SqlStatus status = find_by_uid(sql, uid, kept); !status.ok() || !kept)
    return refusal;
  return *kept;
}

// Called before the record's own row is inserted, and the comparison with `started` is strict, so
// the record does not count itself. Three runs of the unit with earlier start times make this one
// attempt 4, even if runs that started later are already stored.
SqlStatus SqlHistoryStore::attempt_of(const std::optional<std::string>& dut_id, HistoryTime started,
                                      std::optional<int>& attempt) {
  // A spool leaves the number open, as it does not hold the unit's whole history.
  if (attempt || !dut_id || use_ == SchemaUse::Spool)
    return {};
  const std::array<SqlValue, 2> params{*dut_id, FormatIsoTime(started)};
  std::int64_t before = 0;
  const SqlStatus status =
      db_->query(kRunsBefore, params, [&](const SqlRow& row) { before = row.integer(0); });
  // The bound keeps `before + 1` within an int. Beyond it the attempt stays absent and the status
  // is still good, so the record is stored without one.
  if (status.ok() && before < std::numeric_limits<int>::max())
    attempt = static_cast<int>(before + 1);
  return status;
}

// Success does not mean found: callers have to check both the status and `id`.
SqlStatus SqlHistoryStore::find_by_uid(std::string_view sql, const std::string& uid,
                                       std::optional<std::int64_t>& id) {
  // Cleared first, so a value from an earlier lookup cannot be taken for a match when no row
  // comes.
  id.reset();
  if (uid.empty())
    return {};
  const std::array<SqlValue, 1> params{uid};
  return db_->query(sql, params, [&](const SqlRow& row) { id = row.integer(0); });
}

// Runs the statements in order in one transaction, so a run does not lose its steps and yet stay
// behind when a later delete fails. An id that matches nothing is no error: true says that the
// deletes were committed, not that a record was there.
HistoryResult<bool> SqlHistoryStore::remove(std::span<const std::string_view> statements,
                                            std::int64_t id) {
  const auto not_removed = [&](const SqlStatus& status) {
    return HistoryError{HistoryErrorKind::WriteFailed, "a record could not be removed from " +
                                                           where_ + ": " + DescribeFailure(status)};
  };
  if (SqlStatus status = db_->begin_write(); !status.ok())
    return not_removed(status);
  SqlTransaction transaction(*db_);
  const std::array<SqlValue, 1> params{id};
  for (std::string_view sql : statements) {
    if (SqlStatus status = db_->query(sql, params, nullptr); !status.ok())
      return not_removed(status);
  }
  if (SqlStatus status = transaction.commit(); !status.ok())
    return not_removed(status);
  return true;
}

// The rows that carry the run's id go first and the run itself last, so at no point does a step or
// finding refer to a run already deleted.
HistoryResult<bool> SqlHistoryStore::remove_run(std::int64_t id) {
  constexpr std::array<std::string_view, 4> kStatements{kDeleteFindingLines, kDeleteFindings,
                                                        kDeleteSteps, kDeleteRun};
  return remove(kStatements, id);
}

HistoryResult<bool> SqlHistoryStore::remove_flash(std::int64_t id) {
  constexpr std::array<std::string_view, 1> kStatements{kDeleteFlash};
  return remove(kStatements, id);
}

// The statement adds both counts in the database and returns one row, so the callback sets `count`
// once.
HistoryResult<std::size_t> SqlHistoryStore::count_records() {
  std::int64_t count = 0;
  if (SqlStatus status =
          db_->query(kCountRecords, {}, [&](const SqlRow& row) { count = row.integer(0); });
      !status.ok())
    return HistoryError{
        HistoryErrorKind::ReadFailed,
        "the records of " + where_ + " could not be counted: " + DescribeFailure(status)};
  return static_cast<std::size_t>(count);
}

// The steps of one stored run, read a chunk at a time by their numbers in the run.
class StoredSteps final : public StepSource {
 public:
  // Holds the store by reference and does not check that the run exists; for an unknown id the
  // first chunk is simply empty, as it is for a run without steps.
  StoredSteps(SqlHistoryStore& store, std::int64_t run_id) : store_(store), run_id_(run_id) {}

  // Only moves the position back, without a query, so it cannot fail. After it the next call
  // delivers the run from its first step again.
  HistoryResult<bool> rewind() override {
    last_seq_ = 0;
    return true;
  }
  // Continues after the highest number read so far. A run of 600 steps comes as 512, then 88, then
  // an empty chunk that marks the end, which is how write_run knows to stop. Each call is a
  // statement of its own, with no transaction held between calls.
  HistoryResult<bool> next(std::vector<TestStepRecord>& chunk) override {
    chunk.clear();
    const std::array<SqlValue, 3> params{run_id_, last_seq_, kStepsPerChunk};
    const SqlStatus status = store_.db_->query(kStepChunk, params, [&](const SqlRow& row) {
      // Rows arrive in rising `seq`, so the last one leaves the position where the next chunk has
      // to start.
      last_seq_ = row.integer(0);
      chunk.push_back(StepOfRow(row, 1));
    });
    // Rows delivered before the failure may already be in `chunk` and have moved the position, so
    // reading the whole run after an error takes a rewind first.
    if (!status.ok())
      return HistoryError{HistoryErrorKind::ReadFailed,
                          "the steps of a run could not be read from " + store_.where_ + ": " +
                              DescribeFailure(status)};
    return true;
  }

 private:
  // Not owned. StoredSteps is a friend of the store so that it can use its connection and its name
  // for messages.
  SqlHistoryStore& store_;
  std::int64_t run_id_;
  // The number of the last step read; 0 lies before the first, as insert_steps counts from 1.
  std::int64_t last_seq_ = 0;
};

std::unique_ptr<StepSource> SqlHistoryStore::stored_steps(std::int64_t run_id) {
  return std::make_unique<StoredSteps>(*this, run_id);
}
