// The history store: self-test runs and flashes kept in a database, for one bench (a SQLite file)
// or a whole line (a PostgreSQL server shared by its stations). Nothing here throws: every call
// returns its value or an error with a message fit to show the operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "history/history_record.h"
#include "history/history_summary.h"

enum class HistoryErrorKind {
  BadLocation,   // the location string or path cannot name a store
  Unavailable,   // the store cannot be opened
  Unreachable,   // the store's server cannot be reached
  LoginRefused,  // the store's server refused the login
  Missing,       // the store to read does not exist (a file, or a database on the server)
  NewerSchema,   // the store was made by a newer program
  OlderSchema,   // the store must be brought up to date first, which this reader may not do
  NotAStore,     // the file or database holds something else
  WriteFailed,   // a record was not kept (disk full, locked, server gone)
  Refused,       // a record was not kept because of its own data, and never will be
  ReadFailed,    // a query failed
  BadQuery,      // the query asks for something that cannot be
};

struct HistoryError {
  HistoryErrorKind kind = HistoryErrorKind::Unavailable;
  std::string message;
};

// A value or the error that stands in its place.
template <typename T>
using HistoryResult = Result<T, HistoryError>;

// Which records a query returns, newest first. Unset fields do not filter.
struct HistoryQuery {
  std::optional<std::string> dut_id = std::nullopt;
  std::optional<HistoryTime> since = std::nullopt;   // started at or after
  std::optional<std::string> result = std::nullopt;  // a result word of the kind asked for
  std::size_t limit = 0;                             // at most this many; 0: all
  bool no_simulated = false;                         // leave out records made against the emulator
  std::optional<std::int64_t> id = std::nullopt;     // only the record with this id
  bool whole_plan_only = false;  // runs: only those that covered the whole plan (CoversWholePlan)
  bool oldest_first = false;     // in the order they were taken instead
  bool without_steps = false;  // runs: their steps left out (a reader takes them a chunk at a time)
  std::optional<std::string> station = std::nullopt;  // runs: only those of this station
  // Runs: at most this many steps of each (its first ones), so read from the store; 0: all.
  // SelfTestRun::steps_left_out counts the rest.
  std::size_t most_steps = 0;
};

// Which station names stations() gives, in their order: those after `after`, at most `limit`
// of them (0: all).
struct StationsQuery {
  bool no_simulated = false;  // only those that recorded runs on boards
  std::optional<std::string> after = std::nullopt;
  std::size_t limit = 0;
};

// A run's steps handed over a chunk at a time, so that a run of many repetitions never stands
// whole in memory.
class StepSource {
 public:
  virtual ~StepSource() = default;
  // Back to the first step: a record that one store refused is read again for the next.
  virtual HistoryResult<bool> rewind() = 0;
  // The next steps in order into chunk (what it held is replaced); empty once all were given.
  virtual HistoryResult<bool> next(std::vector<TestStepRecord>& chunk) = 0;
};

// The schema this program writes. A store of an older version is migrated when opened; a newer
// one is refused.
inline constexpr int kHistorySchemaVersion = 6;

// What the store holds of one unit's self-test runs.
struct UnitRuns {
  std::int64_t runs = 0;
  std::optional<RunResult> last_result;
  std::optional<HistoryTime> last_finished;
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // Records a run, with its steps and findings, in one transaction. The new record's id, or why
  // it was not kept.
  HistoryResult<std::int64_t> record_run(const SelfTestRun& run) noexcept;
  // The same for a run whose steps are run.steps followed by all that `more` gives.
  HistoryResult<std::int64_t> record_run(const SelfTestRun& run, StepSource& more) noexcept;
  // Records a flash in one transaction. The new record's id, or why it was not kept.
  HistoryResult<std::int64_t> record_flash(const FlashRecord& flash) noexcept;
  // The runs that match, newest first, with their steps and findings.
  HistoryResult<std::vector<SelfTestRun>> query_runs(const HistoryQuery& query) noexcept;
  // The flashes that match, newest first.
  HistoryResult<std::vector<FlashRecord>> query_flashes(const HistoryQuery& query) noexcept;
  // How many runs the store holds of the unit with this id (on boards and emulated alike), and
  // how the newest of them ended; runs = 0 and nothing else for an id it does not know. One
  // indexed query. before: only the runs that started before it (a station asking late about a
  // unit it has already recorded again).
  HistoryResult<UnitRuns> unit_runs(std::string_view dut_id,
                                    std::optional<HistoryTime> before = std::nullopt) noexcept;
  // The line's figures over the runs the request takes (history_summary.h), read in one
  // transaction. A window that ends before it begins, or fewer than 2 units for wear, is
  // BadQuery.
  HistoryResult<HistorySummary> summary(const SummaryRequest& request) noexcept;
  // The stations that recorded self-test runs, by name, as the query takes them.
  HistoryResult<std::vector<std::string>> stations(const StationsQuery& query) noexcept;
  // Where the store is, for messages: a file path, or the server and database (no password).
  virtual std::string location() const = 0;

 private:
  virtual HistoryResult<std::int64_t> do_record_run(const SelfTestRun& run, StepSource& more) = 0;
  virtual HistoryResult<std::int64_t> do_record_flash(const FlashRecord& flash) = 0;
  virtual HistoryResult<std::vector<SelfTestRun>> do_query_runs(const HistoryQuery& query) = 0;
  virtual HistoryResult<std::vector<FlashRecord>> do_query_flashes(const HistoryQuery& query) = 0;
  virtual HistoryResult<UnitRuns> do_unit_runs(std::string_view dut_id,
                                               std::optional<HistoryTime> before) = 0;
  virtual HistoryResult<HistorySummary> do_summary(const SummaryRequest& request) = 0;
  virtual HistoryResult<std::vector<std::string>> do_stations(const StationsQuery& query) = 0;
};

enum class HistoryBackend { SQLite, PostgreSQL };

// A store's location as read from its string.
struct HistoryLocation {
  HistoryBackend backend = HistoryBackend::SQLite;
  std::string target;  // the SQLite file's path, or the libpq connection URI
  bool is_default = false;
};

// Reads a location string: empty for the default SQLite file; "sqlite:///abs/path" or a plain
// path for that SQLite file; "postgresql://..." or "postgres://..." (a libpq URI) or libpq's
// key=value form (IsKeywordLocation: "host=server dbname=tv7r45") for a server, whose options
// libpq must be able to read. Messages show the location with its passwords masked.
HistoryResult<HistoryLocation> ParseHistoryLocation(std::string_view uri);

// The default SQLite file: $XDG_DATA_HOME/tv7r45/history.sqlite, or
// ~/.local/share/tv7r45/history.sqlite when XDG_DATA_HOME is unset or not absolute.
HistoryResult<std::string> DefaultHistoryPath();

// What a store's location may be, for a program's help.
std::string_view HistoryLocationHelp();

// How a store is opened: to write (created when missing), only to read, or only to read by a
// program that must change nothing ever (ReadOnlyUnchanged: a store of an older schema is
// refused rather than brought up to date, and a server's session allows only reading).
enum class HistoryAccess { ReadWrite, ReadOnly, ReadOnlyUnchanged };

// Opens the store that uri names, as ParseHistoryLocation reads it. To write: created or migrated
// when needed; the default file is created with its folder, a file elsewhere needs its folder.
// To read: the store must exist (else Missing), and no write access to it or its folder is
// needed unless it must be migrated (ReadOnlyUnchanged: then it is NewerSchema's opposite,
// OlderSchema, and nothing is written). One store serves one thread at a time; several processes
// may write to one store at once. No message holds a password of the location.
HistoryResult<std::unique_ptr<HistoryStore>> OpenHistoryStore(
    std::string_view uri, HistoryAccess access = HistoryAccess::ReadWrite);

// A store's schema before and after it was created or brought up to this program's version.
struct SchemaMove {
  std::string where;  // the store, as messages name it
  int from = 0;       // 0: there was no history yet
  int to = 0;
};

// Creates the store uri names, or brings its schema up to this program's version; nothing else
// is written. The one step that needs a user who may change the tables (a server's owner role);
// every other program of a line needs only to read or insert rows.
HistoryResult<SchemaMove> MigrateHistoryStore(std::string_view uri);
