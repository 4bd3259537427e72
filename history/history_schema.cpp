#include "history/history_schema.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "history/finding_lines.h"

namespace {

// Each entry takes the store from the version before it to its own: [0] makes version 1 from
// nothing, [1] takes version 1 to 2. "{id}" stands for the dialect's self-numbering key.
constexpr std::array<std::string_view, kHistorySchemaVersion> kMigrations{
    R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (1);
CREATE TABLE runs (
  id {id},
  station TEXT NOT NULL,
  program_version TEXT NOT NULL,
  board_path TEXT NOT NULL,
  firmware TEXT NOT NULL,
  app_version TEXT NOT NULL,
  boot_version TEXT,
  usb_serial TEXT,
  dut_id TEXT,
  simulated INTEGER NOT NULL,
  started TEXT NOT NULL,
  finished TEXT NOT NULL,
  settle_ms BIGINT NOT NULL,
  result TEXT NOT NULL
);
CREATE TABLE steps (
  run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  repetition INTEGER NOT NULL,
  n INTEGER NOT NULL,
  output TEXT NOT NULL,
  input TEXT NOT NULL,
  result TEXT NOT NULL,
  rest1 BIGINT,
  rest2 BIGINT,
  active1 BIGINT,
  active2 BIGINT,
  PRIMARY KEY (run_id, seq)
);
CREATE TABLE flashes (
  id {id},
  station TEXT NOT NULL,
  program_version TEXT NOT NULL,
  board_path TEXT NOT NULL,
  serial TEXT,
  simulated INTEGER NOT NULL,
  started TEXT NOT NULL,
  finished TEXT NOT NULL,
  image_size BIGINT NOT NULL,
  image_sha256 TEXT NOT NULL,
  expected_version TEXT NOT NULL,
  found_version TEXT,
  result TEXT NOT NULL,
  duration_ms BIGINT NOT NULL,
  message TEXT NOT NULL
);
)sql",
    // Version 2: a note on a run, the findings drawn from it, the unit's id on a flash, and the
    // indexes that queries by unit and by date use.
    R"sql(
ALTER TABLE runs ADD COLUMN note TEXT;
CREATE TABLE findings (
  run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL,
  summary TEXT NOT NULL,
  details TEXT NOT NULL,
  PRIMARY KEY (run_id, seq)
);
ALTER TABLE flashes ADD COLUMN dut_id TEXT;
CREATE INDEX runs_by_dut ON runs (dut_id, started);
CREATE INDEX runs_by_start ON runs (started);
CREATE INDEX flashes_by_dut ON flashes (dut_id, started);
CREATE INDEX flashes_by_start ON flashes (started);
UPDATE schema_version SET version = 2;
)sql",
    // Version 3: each record's own id (made where it was taken, so that a record forwarded twice
    // is kept once), what a run covered, and the program that made a record. Older runs are
    // judged from their steps: one step number only was a run of one step.
    R"sql(
ALTER TABLE runs ADD COLUMN uid TEXT;
ALTER TABLE runs ADD COLUMN coverage TEXT NOT NULL DEFAULT 'plan';
ALTER TABLE runs ADD COLUMN repetitions INTEGER NOT NULL DEFAULT 1;
ALTER TABLE runs ADD COLUMN program TEXT;
ALTER TABLE flashes ADD COLUMN uid TEXT;
ALTER TABLE flashes ADD COLUMN version_before TEXT;
ALTER TABLE flashes ADD COLUMN program TEXT;
CREATE UNIQUE INDEX runs_by_uid ON runs (uid);
CREATE UNIQUE INDEX flashes_by_uid ON flashes (uid);
UPDATE runs SET repetitions =
  COALESCE((SELECT MAX(repetition) FROM steps WHERE steps.run_id = runs.id), 1);
UPDATE runs SET coverage = 'loop' WHERE repetitions > 1;
UPDATE runs SET coverage = 'step'
  WHERE (SELECT COUNT(DISTINCT n) FROM steps WHERE steps.run_id = runs.id) = 1
    AND result <> 'aborted';
UPDATE schema_version SET version = 3;
)sql",
    // Version 4: who made a record, in which fixture, and which run of its unit it was. Older
    // records know none of it and keep it unknown.
    R"sql(
ALTER TABLE runs ADD COLUMN operator_name TEXT;
ALTER TABLE runs ADD COLUMN slot TEXT;
ALTER TABLE runs ADD COLUMN attempt INTEGER;
ALTER TABLE flashes ADD COLUMN operator_name TEXT;
ALTER TABLE flashes ADD COLUMN slot TEXT;
ALTER TABLE flashes ADD COLUMN attempt INTEGER;
UPDATE schema_version SET version = 4;
)sql",
    // Version 5: the read contract. Each finding's key and the lines it names, kept beside it
    // (filled from the stored details for older findings), an index of the failed steps, and
    // the views that reporting tools read; "{duration_ms}" stands for the dialect's arithmetic
    // on two stored times.
    R"sql(
ALTER TABLE findings ADD COLUMN line_key TEXT;
CREATE TABLE finding_lines (
  run_id BIGINT NOT NULL,
  finding_seq INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  side TEXT NOT NULL,
  input_group INTEGER,
  input_bit INTEGER,
  output_no INTEGER,
  pin TEXT NOT NULL,
  PRIMARY KEY (run_id, finding_seq, seq),
  FOREIGN KEY (run_id, finding_seq) REFERENCES findings (run_id, seq) ON DELETE CASCADE
);
CREATE INDEX steps_failed ON steps (run_id, n, output, input) WHERE result = 'fail';
CREATE VIEW run_overview AS
SELECT id AS run_id, uid, dut_id, usb_serial, station, slot, operator_name, program, firmware,
  app_version, simulated, started, finished, {duration_ms} AS duration_ms, coverage, repetitions,
  CASE WHEN coverage <> 'step' THEN 1 ELSE 0 END AS whole_plan,
  CASE WHEN coverage <> 'step' AND result IN ('pass', 'fail') THEN 1 ELSE 0 END AS judged,
  result, attempt, note
FROM runs;
CREATE VIEW unit_verdicts AS
WITH judged AS (
  SELECT id, dut_id, simulated, started, result,
    ROW_NUMBER() OVER (PARTITION BY dut_id, simulated ORDER BY started, id) AS from_first,
    ROW_NUMBER() OVER (PARTITION BY dut_id, simulated ORDER BY started DESC, id DESC) AS from_last,
    COUNT(*) OVER (PARTITION BY dut_id, simulated) AS judged_runs
  FROM runs
  WHERE dut_id IS NOT NULL AND coverage <> 'step' AND result IN ('pass', 'fail'))
SELECT f.dut_id, f.simulated, f.judged_runs, f.id AS first_run_id, f.started AS first_started,
  f.result AS first_result, l.id AS last_run_id, l.started AS last_started,
  l.result AS last_result
FROM judged f JOIN judged l
  ON l.dut_id = f.dut_id AND l.simulated = f.simulated AND l.from_last = 1
WHERE f.from_first = 1;
CREATE VIEW failed_steps AS
SELECT s.run_id, s.seq, s.repetition, s.n, s.output, s.input, r.dut_id, r.station, r.slot,
  r.simulated, r.started, r.coverage, r.result AS run_result
FROM steps s JOIN runs r ON r.id = s.run_id
WHERE s.result = 'fail';
CREATE VIEW run_findings AS
SELECT f.run_id, f.seq AS finding_seq, f.kind, f.line_key, f.summary, r.dut_id, r.station,
  r.slot, r.simulated, r.started, r.coverage, r.result AS run_result
FROM findings f JOIN runs r ON r.id = f.run_id;
CREATE VIEW finding_pins AS
SELECT l.run_id, l.finding_seq, l.seq AS line_seq, f.kind, f.line_key, l.side, l.input_group,
  l.input_bit, l.output_no, l.pin, r.dut_id, r.station, r.slot, r.simulated, r.started,
  r.coverage, r.result AS run_result
FROM finding_lines l
  JOIN findings f ON f.run_id = l.run_id AND f.seq = l.finding_seq
  JOIN runs r ON r.id = l.run_id;
UPDATE schema_version SET version = 5;
)sql",
    // Version 6: a station records every unit it judges, refused before its test too
    // ('wrong_firmware', 'not_flashed'), and runs cut short by a board's removal or silence
    // ('removed', 'lost'): the views judge units by the new words as well. Records that went
    // through a spool while the store was down were kept without their attempt: BackfillAttempts
    // counts them.
    R"sql(
DROP VIEW unit_verdicts;
DROP VIEW run_overview;
CREATE VIEW run_overview AS
SELECT id AS run_id, uid, dut_id, usb_serial, station, slot, operator_name, program, firmware,
  app_version, simulated, started, finished, {duration_ms} AS duration_ms, coverage, repetitions,
  CASE WHEN coverage <> 'step' THEN 1 ELSE 0 END AS whole_plan,
  CASE WHEN coverage <> 'step' AND result IN {judging} THEN 1 ELSE 0 END AS judged,
  result, attempt, note
FROM runs;
CREATE VIEW unit_verdicts AS
WITH judged AS (
  SELECT id, dut_id, simulated, started, result,
    ROW_NUMBER() OVER (PARTITION BY dut_id, simulated ORDER BY started, id) AS from_first,
    ROW_NUMBER() OVER (PARTITION BY dut_id, simulated ORDER BY started DESC, id DESC) AS from_last,
    COUNT(*) OVER (PARTITION BY dut_id, simulated) AS judged_runs
  FROM runs
  WHERE dut_id IS NOT NULL AND coverage <> 'step' AND result IN {judging})
SELECT f.dut_id, f.simulated, f.judged_runs, f.id AS first_run_id, f.started AS first_started,
  f.result AS first_result, l.id AS last_run_id, l.started AS last_started,
  l.result AS last_result
FROM judged f JOIN judged l
  ON l.dut_id = f.dut_id AND l.simulated = f.simulated AND l.from_last = 1
WHERE f.from_first = 1;
UPDATE schema_version SET version = 6;
)sql",
};

// What a version's script cannot do in SQL alone, or does only in the history itself, run after
// it in the same transaction; null where there is nothing.
using Backfill = SqlStatus (*)(SqlConnection&, SchemaUse);
SqlStatus BackfillFindingLines(SqlConnection& db, SchemaUse use);
SqlStatus BackfillAttempts(SqlConnection& db, SchemaUse use);
constexpr std::array<Backfill, kHistorySchemaVersion> kBackfills{
    nullptr, nullptr, nullptr, nullptr, BackfillFindingLines, BackfillAttempts};

// The attempts that records of an outage kept empty: each record's unit's runs that started
// before it, plus one (a flash only where a station's slot made it). A spool holds no unit's
// runs to count: its records learn their attempts when they reach the history.
constexpr std::string_view kFillAttempts = R"sql(
UPDATE runs SET attempt = 1 + (SELECT count(*) FROM runs e WHERE e.dut_id = runs.dut_id
    AND (e.started < runs.started OR (e.started = runs.started AND e.id < runs.id)))
  WHERE attempt IS NULL AND dut_id IS NOT NULL;
UPDATE flashes SET attempt = 1 + (SELECT count(*) FROM runs e WHERE e.dut_id = flashes.dut_id
    AND e.started < flashes.started)
  WHERE attempt IS NULL AND dut_id IS NOT NULL AND slot IS NOT NULL;
)sql";

// The tables a store of ours has; any of them without schema_version means someone else's.
constexpr std::array<std::string_view, 5> kOwnTables{"schema_version", "runs", "steps", "flashes",
                                                     "findings"};

// The stored results that judge a unit (JudgesUnit), as the views read them.
constexpr std::string_view kJudgingWords = "('pass', 'fail', 'wrong_firmware', 'not_flashed')";

// Two stations opening a new store at once must not both create it.
constexpr std::string_view kPgSchemaLock = "SELECT pg_advisory_xact_lock(745245001)";

// A run's time from its start to its end in milliseconds, null where either stored time cannot
// be read. PostgreSQL reads only the form the programs write: any other text would make its cast
// fail the whole query.
constexpr std::string_view kSqliteDuration =
    "CAST(ROUND((julianday(finished) - julianday(started)) * 86400000.0) AS INTEGER)";
constexpr std::string_view kPgDuration =
    "CASE WHEN started ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$' "
    "AND finished ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$' "
    "THEN CAST(ROUND(EXTRACT(EPOCH FROM CAST(finished AS TIMESTAMPTZ) - "
    "CAST(started AS TIMESTAMPTZ)) * 1000) AS BIGINT) END";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string ForDialect(std::string_view script, SqlDialect dialect) {
  const bool sqlite = dialect == SqlDialect::SQLite;
  std::string text(script);
  ReplaceAll(
      text, "{id}",
      sqlite ? "INTEGER PRIMARY KEY" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
  ReplaceAll(text, "{duration_ms}", sqlite ? kSqliteDuration : kPgDuration);
  ReplaceAll(text, "{judging}", kJudgingWords);
  return text;
}

// "INSERT ... VALUES ($1, $2), ($3, $4)" for the given rows of the given columns.
std::string MultiRowInsert(std::string_view head, std::size_t columns, std::size_t rows) {
  std::string sql(head);
  std::size_t param = 0;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ", (";
    for (std::size_t column = 0; column < columns; ++column) {
      if (column != 0)
        sql += ", ";
      sql += '$';
      sql += std::to_string(++param);
    }
    sql += ")";
  }
  return sql;
}

SqlStatus CountTable(SqlConnection& db, std::string_view table, std::int64_t& count) {
  const std::string_view sql =
      db.dialect() == SqlDialect::SQLite
          ? "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = $1"
          : "SELECT count(*) FROM pg_catalog.pg_tables "
            "WHERE tablename = $1 AND schemaname = current_schema()";
  const std::array<SqlValue, 1> params{std::string(table)};
  return db.query(sql, params, [&](const SqlRow& row) { count = row.integer(0); });
}

HistoryError Error(HistoryErrorKind kind, const std::string& where, const std::string& what) {
  return {kind, "the history store " + where + " " + what};
}

// A finding stored before its lines were kept beside it: they are read from its details.
struct StoredFinding {
  std::int64_t run_id = 0;
  std::int64_t seq = 0;
  std::string kind;
  std::string details;
};

SqlStatus BackfillAttempts(SqlConnection& db, SchemaUse use) {
  if (use == SchemaUse::Spool)
    return {};
  return db.exec(kFillAttempts);
}

SqlStatus BackfillFindingLines(SqlConnection& db, SchemaUse /*use*/) {
  std::vector<StoredFinding> findings;
  SqlStatus status =
      db.query("SELECT run_id, seq, kind, details FROM findings ORDER BY run_id, seq", {},
               [&](const SqlRow& row) {
                 findings.push_back({row.integer(0), row.integer(1), row.text(2), row.text(3)});
               });
  std::vector<SqlValue> values;
  for (std::size_t i = 0; status.ok() && i < findings.size(); ++i) {
    const StoredFinding& finding = findings[i];
    const std::vector<FindingLine> lines = FindingLinesOf(finding.details);
    const std::array<SqlValue, 3> key{FindingLineKey(finding.kind, lines), finding.run_id,
                                      finding.seq};
    status =
        db.query("UPDATE findings SET line_key = $1 WHERE run_id = $2 AND seq = $3", key, nullptr);
    AppendFindingLineValues(values, finding.run_id, finding.seq, lines);
  }
  if (!status.ok())
    return status;
  return InsertRows(db, kInsertFindingLines, kFindingLineColumnCount, values);
}

}  // namespace

void AppendFindingLineValues(std::vector<SqlValue>& values, std::int64_t run_id,
                             std::int64_t finding_seq, std::span<const FindingLine> lines) {
  std::int64_t seq = 0;
  for (const FindingLine& line : lines) {
    const bool input = line.side == LineSide::Input;
    values.insert(values.end(),
                  {run_id, finding_seq, ++seq, std::string(ToText(line.side)),
                   input ? SqlValue(std::int64_t{line.group}) : SqlValue(),
                   input ? SqlValue(std::int64_t{line.bit}) : SqlValue(),
                   input ? SqlValue() : SqlValue(std::int64_t{line.output}), line.pin});
  }
}

SqlStatus InsertRows(SqlConnection& db, std::string_view head, std::size_t columns,
                     std::span<const SqlValue> values) {
  const std::size_t rows = values.size() / columns;
  for (std::size_t first = 0; first < rows; first += kRowsPerInsert) {
    const std::size_t count = std::min(kRowsPerInsert, rows - first);
    const SqlStatus status = db.query(MultiRowInsert(head, columns, count),
                                      values.subspan(first * columns, count * columns), nullptr);
    if (!status.ok())
      return status;
  }
  return {};
}

std::string DescribeFailure(const SqlStatus& status) {
  // The database's own words follow ours when there are any.
  const std::string detail = status.message.empty() ? "" : " (" + status.message + ")";
  switch (status.failure) {
    case SqlFailure::Busy:
      return "the store is busy: a lock held by another program was not released in time" + detail;
    case SqlFailure::TimedOut:
      return "the store is busy: the server ended a statement that ran past its time limit" +
             detail;
    case SqlFailure::Full:
      return "no space is left for it" + detail;
    case SqlFailure::ReadOnly:
      return "it may not be written" + detail;
    case SqlFailure::Gone:
      return "the server cannot be reached" + detail;
    case SqlFailure::NotADatabase:
      return "it is not a database" + detail;
    case SqlFailure::LoginRefused:
      return "the server refused the login: a wrong password, an unknown user, or no password "
             "where one is needed (PGPASSWORD, ~/.pgpass)" +
             detail;
    case SqlFailure::Missing:
      return "the database does not exist on the server" + detail;
    case SqlFailure::Malformed:
      return "its connection options cannot be used (a service that is not defined, a value "
             "of the wrong form)" +
             detail;
    // The server's own words say best what it refused, in a record or a query alike.
    case SqlFailure::Refused:
    case SqlFailure::Duplicate:
    case SqlFailure::None:
    case SqlFailure::Other:
      break;
  }
  return status.message;
}

namespace {

// The version the store has (0 when none of its tables), inside the caller's transaction.
HistoryResult<int> FoundSchemaVersion(SqlConnection& db, const std::string& where) {
  const auto cannot_open = [&](const SqlStatus& status) {
    return Error(status.failure == SqlFailure::NotADatabase ? HistoryErrorKind::NotAStore
                                                            : HistoryErrorKind::Unavailable,
                 where, "cannot be opened: " + DescribeFailure(status));
  };
  std::int64_t found = 0;
  if (SqlStatus status = CountTable(db, "schema_version", found); !status.ok())
    return cannot_open(status);
  if (found == 0) {
    for (std::string_view table : kOwnTables) {
      std::int64_t count = 0;
      if (SqlStatus status = CountTable(db, table, count); !status.ok())
        return cannot_open(status);
      if (count != 0)
        return Error(HistoryErrorKind::NotAStore, where,
                     "is not a tv7r45 history: it has a table \"" + std::string(table) +
                         "\" but no schema_version");
    }
    return 0;
  }
  std::int64_t rows = 0;
  std::int64_t value = 0;
  const SqlStatus status =
      db.query("SELECT version FROM schema_version", {}, [&](const SqlRow& row) {
        ++rows;
        value = row.integer(0);
      });
  if (!status.ok())
    return cannot_open(status);
  if (rows != 1 || value < 1)
    return Error(HistoryErrorKind::NotAStore, where,
                 "has a damaged schema_version table (" + std::to_string(rows) + " rows)");
  if (value > kHistorySchemaVersion)
    return Error(HistoryErrorKind::NewerSchema, where,
                 "has schema version " + std::to_string(value) +
                     ", made by a newer program; this program knows versions up to " +
                     std::to_string(kHistorySchemaVersion) + ": use a newer tv7r45");
  return static_cast<int>(value);
}

}  // namespace

HistoryResult<int> ReadHistorySchema(SqlConnection& db, const std::string& where) {
  if (SqlStatus status = db.begin_read(); !status.ok())
    return Error(status.failure == SqlFailure::NotADatabase ? HistoryErrorKind::NotAStore
                                                            : HistoryErrorKind::Unavailable,
                 where, "cannot be opened: " + DescribeFailure(status));
  // Ends with a rollback: nothing was written.
  SqlTransaction transaction(db);
  return FoundSchemaVersion(db, where);
}

HistoryResult<int> EnsureHistorySchema(SqlConnection& db, const std::string& where, SchemaUse use) {
  const auto cannot_open = [&](const SqlStatus& status) {
    return Error(status.failure == SqlFailure::NotADatabase ? HistoryErrorKind::NotAStore
                                                            : HistoryErrorKind::Unavailable,
                 where, "cannot be opened: " + DescribeFailure(status));
  };
  if (SqlStatus status = db.begin_write(); !status.ok())
    return cannot_open(status);
  SqlTransaction transaction(db);
  if (db.dialect() == SqlDialect::PostgreSQL) {
    if (SqlStatus status = db.query(kPgSchemaLock, {}, nullptr); !status.ok())
      return cannot_open(status);
  }
  const auto found = FoundSchemaVersion(db, where);
  if (!found)
    return found.error();
  const int version = found.value();
  if (version == kHistorySchemaVersion)
    return version;  // nothing written: the transaction just ends
  for (int from = version; from < kHistorySchemaVersion; ++from) {
    const auto step = static_cast<std::size_t>(from);
    SqlStatus status = db.exec(ForDialect(kMigrations[step], db.dialect()));
    if (status.ok() && kBackfills[step] != nullptr)
      status = kBackfills[step](db, use);
    if (!status.ok())
      return Error(HistoryErrorKind::Unavailable, where,
                   "cannot be brought from schema version " + std::to_string(from) + " to " +
                       std::to_string(from + 1) + ": " + DescribeFailure(status));
  }
  if (SqlStatus status = transaction.commit(); !status.ok())
    return Error(HistoryErrorKind::Unavailable, where,
                 "cannot be brought to schema version " + std::to_string(kHistorySchemaVersion) +
                     ": " + DescribeFailure(status));
  return version;
}
