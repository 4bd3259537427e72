/*
 * Carries out the history commands: listing recorded runs or flashes, summing them up, sending
 * spooled records to the store, and migrating the store's schema. Each command refuses
 * --no-history and a location that names no store before it opens anything, and its return value
 * is the exit code. The listing and the summary share one path: OpenToList opens the store
 * read-only and counts the records still waiting in the spool, the store answers the request, a
 * formatter turns the answer into text, and Emit writes it. A JUnit document is the exception and
 * is written without Emit. Bad arguments end in code 2, a store that cannot be opened or queried
 * in code 8.
 */
#include "cli/history_command.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/iso_time.h"
#include "base/json_text.h"
#include "base/text_escape.h"
#include "cli/exit_codes.h"
#include "history/history_store.h"
#include "history/history_writer.h"
#include "report/history_format.h"
#include "report/summary_format.h"

namespace {

// "1 record", "3 records".
std::string Records(std::size_t count) {
  return CountText(count, "record", "records");
}

// "waits" for one, "wait" for any other number.
const char* Wait(std::size_t count) {
  return count == 1 ? " waits" : " wait";
}

// Records that wait in the local spool are not in the store's listing: says how many wait,
// when any do.
void SayWaiting(Console& console, std::optional<std::size_t> waiting) {
  // A missing count is treated like zero, so nothing is said in either case. Past this test the
  // optional holds a number and may be dereferenced.
  if (waiting.value_or(0) == 0)
    return;
  // The count picks both the noun and the verb: 1 gives "1 record waits in the local spool", 3
  // gives "3 records wait in the local spool".
  console.error(Records(*waiting) + Wait(*waiting) +
                " in the local spool for this store, not listed here (tv7r45-cli history sync "
                "sends them)");
}

// Writes one listing where it belongs: --json to its file or standard output (the number of
// waiting records inside), the rest to standard output (that number on standard error).
int Emit(const CliOptions& options, Console& console, const std::string& text,
         std::optional<std::size_t> waiting) {
  // Without --json the target is "-", standard output, so CSV, tables and summary text all take
  // this way too.
  const CliResult<> written = WriteReportFile(console, options.json.value_or("-"), text);
  // The note is held back when --json was given, because that document already carries the count,
  // and after a failed write, where the failure is what the user must see.
  if (written && !options.json)
    SayWaiting(console, waiting);
  return Finish(console, written);
}

// A location that cannot name a store is a bad argument, told before anything is opened.
CliResult<> CheckLocation(const CliOptions& options) {
  const auto location = ParseHistoryLocation(options.history);
  // Only a bad location is stopped here. Any other parse failure passes as success and is left for
  // the step that opens the store to report.
  if (!location && location.error().kind == HistoryErrorKind::BadLocation)
    return Failure{ExitCode::Usage, location.error().message};
  return {};
}

}  // namespace

// Makes one sync pass, then reports it in a fixed order: the counts, each refusal, what was left
// behind, the JSON document if asked for, and last the exit code. Records set aside do not by
// themselves make the command fail: with 3 forwarded, 1 set aside, 0 waiting and no error it
// returns 0.
int RunHistorySync(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to sync"});
  if (const CliResult<> location = CheckLocation(options); !location)
    return Fail(console, location.error());
  HistoryWriter writer(true, options.history);
  const SyncOutcome outcome = writer.sync();
  // For 3 forwarded and 1 waiting this reads "history sync: 3 records sent to the store; 1 waits
  // in the local spool". The waiting number stands without its noun, so Wait is joined to a bare
  // number here.
  std::string said = "history sync: " + Records(outcome.forwarded) + " sent to the store; " +
                     std::to_string(outcome.waiting) + Wait(outcome.waiting) +
                     " in the local spool";
  if (outcome.set_aside > 0)
    said += "; " + Records(outcome.set_aside) + " set aside, refused by the store for good";
  console.line(said);
  // Each refusal of this pass with the store's reason; the records stay whole in the spool's
  // set-aside file.
  for (const Refusal& refusal : outcome.refused)
    console.error("history sync: record " + TerminalText(refusal.uid) +
                  " set aside: " + TerminalText(refusal.reason));
  if (outcome.left_behind)
    console.error("history sync: some records stay in the local spool until the next sync: " +
                  outcome.left_behind->message);
  // An absent error becomes an explicit null, so a reader of the document finds the "error" and
  // "left_behind" keys whatever the outcome.
  const auto text_or_null = [](const std::optional<HistoryError>& error) {
    return error ? nlohmann::ordered_json(error->message) : nlohmann::ordered_json(nullptr);
  };
  // The document is written before the exit code is decided, so a script gets it even when records
  // still wait. If writing it fails, that failure is returned at once and takes the place of code
  // 8.
  if (options.json) {
    // Made as an array from the start: with no refusals it prints as [], where a
    // default-constructed JSON value would print as null.
    nlohmann::ordered_json refused = nlohmann::ordered_json::array();
    for (const Refusal& refusal : outcome.refused)
      refused.push_back({{"uid", refusal.uid}, {"reason", refusal.reason}});
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, and
    // ordered_json keeps the keys in the order written here.
    const nlohmann::ordered_json document = {
        {"forwarded", outcome.forwarded},       {"waiting", outcome.waiting},
        {"error", text_or_null(outcome.error)}, {"set_aside", outcome.set_aside},
        {"refused", std::move(refused)},        {"left_behind", text_or_null(outcome.left_behind)},
    };
    if (CliResult<> written =
            WriteReportFile(console, *options.json, JsonText(document, kJsonIndent) + "\n");
        !written)
      return Fail(console, written.error());
  }
  // Both conditions are needed: a pass can report an error with nothing waiting, or leave records
  // waiting without one, and either case ends in code 8.
  if (!outcome.error && outcome.waiting == 0)
    return ToInt(ExitCode::Success);
  std::string why = "history sync: " + Records(outcome.waiting) + " still" + Wait(outcome.waiting);
  // The error of the pass is preferred as the reason, and what kept records behind is used only
  // without one. With neither, the message ends after the count, as in "history sync: 2 records
  // still wait".
  if (const auto& error = outcome.error ? outcome.error : outcome.left_behind)
    why += ": " + error->message;
  return Fail(console, {ExitCode::HistoryUnavailable, why});
}

int RunHistoryMigrate(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to migrate"});
  if (const CliResult<> location = CheckLocation(options); !location)
    return Fail(console, location.error());
  const auto moved = MigrateHistoryStore(options.history);
  if (!moved) {
    // A location can pass CheckLocation and still turn out bad during the migration, so the kind
    // is looked at again to keep code 2 apart from code 8.
    const ExitCode code = moved.error().kind == HistoryErrorKind::BadLocation
                              ? ExitCode::Usage
                              : ExitCode::HistoryUnavailable;
    return Fail(console, {code, moved.error().message});
  }
  const SchemaMove& move = moved.value();
  const std::string to = "schema version " + std::to_string(move.to);
  const std::string store = "history migrate: " + TerminalText(move.where);
  // Equality is tested first, so a version 0 start means a new store only when the version
  // changed. From 3 to 3 says "is at schema version 3 already", 0 to 3 says "made with schema
  // version 3", and 2 to 3 says "brought from schema version 2 to 3".
  if (move.from == move.to)
    console.line(store + " is at " + to + " already");
  else if (move.from == 0)
    console.line(store + " made with " + to);
  else
    console.line(store + " brought from schema version " + std::to_string(move.from) + " to " +
                 std::to_string(move.to));
  return ToInt(ExitCode::Success);
}

namespace {

// A time of --since or --until: none when not given.
CliResult<std::optional<HistoryTime>> ReadTime(std::string_view option, const std::string& text) {
  // The result has two levels: a failure means unreadable text, while success with an empty
  // optional means no limit in time. An option given as empty text counts as not given.
  if (text.empty())
    return std::optional<HistoryTime>();
  if (auto time = ParseIsoTime(text))
    return std::optional<HistoryTime>(*time);
  return Failure{ExitCode::Usage,
                 std::string(option) + " must be an ISO 8601 date or time of the years " +
                     std::to_string(kFirstIsoYear) + " to " + std::to_string(kLastIsoYear) +
                     " (2026-12-01, 2026-12-01T08:00Z), not " + text};
}

// A store opened for a listing, and the records that wait in the local spool for it.
struct ListedStore {
  std::unique_ptr<HistoryStore> store;
  // Counted after the attempt to forward the spool, so it tells what the listing lacks.
  std::optional<std::size_t> waiting;
};

// Opens the store only to read: it must exist, and needs no write access. What waits in the
// spool goes first, so the listing has it, where the store takes writes; a store that does not
// keeps them waiting and the listing says so.
CliResult<ListedStore> OpenToList(const CliOptions& options, Console& console) {
  if (const CliResult<> location = CheckLocation(options); !location)
    return location.error();
  auto opened = OpenHistoryStore(options.history, HistoryAccess::ReadOnly);
  HistoryWriter writer(true, options.history);
  std::optional<std::size_t> waiting = writer.waiting();
  if (!opened) {
    // Said even though the listing fails, so that the user learns that records are held locally
    // while the store cannot be opened.
    SayWaiting(console, waiting);
    // Options found unusable only on connecting (a service not defined) are a bad argument too.
    const ExitCode code = opened.error().kind == HistoryErrorKind::BadLocation
                              ? ExitCode::Usage
                              : ExitCode::HistoryUnavailable;
    return Failure{code, opened.error().message};
  }
  // The writer's store is asked for only for its effect on the spool, and its result is dropped on
  // purpose: a failure to forward must not stop a listing that needs read access alone. It shows
  // in the second count instead: 5 before and 2 after leaves 2 to be reported.
  if (waiting.value_or(0) > 0) {
    (void)writer.store();
    waiting = writer.waiting();
  }
  return ListedStore{std::move(opened.value()), waiting};
}

// The summary's request as the options give it.
CliResult<SummaryRequest> ReadSummaryRequest(const CliOptions& options) {
  SummaryRequest request;
  const auto since = ReadTime("--since", options.since);
  if (!since)
    return since.error();
  const auto until = ReadTime("--until", options.until);
  if (!until)
    return until.error();
  request.since = since.value();
  request.until = until.value();
  // Checked only when both ends are given. Equal times are refused too, since the end is exclusive
  // and the range would be empty: the single day 2026-12-01 needs --until 2026-12-02.
  if (request.since && request.until && *request.until <= *request.since)
    return Failure{ExitCode::Usage, "--until (" + options.until + ") must be later than --since (" +
                                        options.since +
                                        "): runs count from --since up to, not including, --until"};
  // Without --by the request keeps its own default grouping.
  if (!options.summary_by.empty()) {
    const auto by = SummaryGroupingFromText(options.summary_by);
    if (!by)
      return Failure{ExitCode::Usage,
                     "--by takes day, week, station, slot, firmware or "
                     "operator, not " +
                         options.summary_by};
    request.by = *by;
  }
  request.include_simulated = options.include_simulated;
  request.wear_units = options.wear_after;
  return request;
}

}  // namespace

int RunHistoryCommand(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to show"});
  // Counts how many output formats were asked for. None means the plain table, and two or more are
  // refused, as only one document is written.
  const int formats =
      (options.json ? 1 : 0) + (options.csv ? 1 : 0) + (options.junit.empty() ? 0 : 1);
  if (formats > 1)
    return Fail(console, {ExitCode::Usage, "choose one of --json, --csv and --junit"});
  HistoryQuery query;
  // An empty option leaves the filter unset instead of asking for records whose id is empty; the
  // result filter below follows the same rule.
  if (!options.dut_id.empty())
    query.dut_id = options.dut_id;
  const auto since = ReadTime("--since", options.since);
  if (!since)
    return Fail(console, since.error());
  query.since = since.value();
  if (!options.result.empty())
    query.result = options.result;
  // A JUnit document describes a single run, so --junit asks for one record and --limit has no
  // effect on it.
  query.limit = options.junit.empty() ? static_cast<std::size_t>(options.limit) : 1;
  query.no_simulated = options.no_simulated;
  query.id = options.run_id;
  // Only a run of the whole plan passes a unit: a pass of one step is no pass of the unit, and
  // a JUnit document for a CI server must not show one as green.
  query.whole_plan_only =
      !options.partial &&
      (RunResultFromText(options.result) == RunResult::Pass || !options.junit.empty());

  auto listed = OpenToList(options, console);
  if (!listed)
    return Fail(console, listed.error());
  // A borrowed pointer: the store is owned by listed, which must stay alive until the queries are
  // done.
  HistoryStore* store = listed.value().store.get();
  const std::optional<std::size_t> waiting = listed.value().waiting;

  if (options.flashes) {
    if (!options.junit.empty())
      return Fail(console, {ExitCode::Usage, "--junit shows self-test runs, not flashes"});
    auto flashes = store->query_flashes(query);
    if (!flashes)
      return Fail(console, {ExitCode::HistoryUnavailable, flashes.error().message});
    if (options.json)
      return Emit(options, console, FormatFlashesListingJson(flashes.value(), waiting), waiting);
    return Emit(
        options, console,
        options.csv ? FormatFlashesCsv(flashes.value()) : FormatFlashesTable(flashes.value()),
        waiting);
  }
  auto runs = store->query_runs(query);
  if (!runs)
    return Fail(console, {ExitCode::HistoryUnavailable, runs.error().message});
  if (!options.junit.empty()) {
    // Only --junit treats an empty answer as a failure, with code 9, because there is no run to
    // build the document from and front() needs one. The other formats print an empty listing and
    // do not fail for it.
    if (runs.value().empty()) {
      return Fail(console, {ExitCode::NoRecord,
                            query.whole_plan_only
                                ? "no recorded run of the whole plan matches (--partial takes "
                                  "runs of one step too)"
                                : "no recorded run matches"});
    }
    return Finish(console,
                  WriteReportFile(console, options.junit, FormatRunJUnit(runs.value().front())));
  }
  if (options.json)
    return Emit(options, console, FormatRunsListingJson(runs.value(), waiting), waiting);
  return Emit(options, console,
              options.csv ? FormatRunsCsv(runs.value()) : FormatRunsTable(runs.value()), waiting);
}

int RunHistorySummary(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to sum up"});
  if (options.json && options.csv)
    return Fail(console, {ExitCode::Usage, "choose one of --json and --csv"});
  // Stays empty when --table is not given: CSV then falls back to the yield table, while the text
  // formatter receives the empty choice itself.
  std::optional<SummaryTable> table;
  if (!options.summary_table.empty()) {
    table = SummaryTableFromText(options.summary_table);
    if (!table)
      return Fail(console, {ExitCode::Usage,
                            "--table takes yield, steps, pins, findings or wear, "
                            "not " +
                                options.summary_table});
    if (options.json)
      return Fail(console, {ExitCode::Usage,
                            "--table chooses what the text or CSV shows; --json has every table"});
  }
  // The times and the grouping are read before the store is opened, so a mistyped option is
  // reported without touching the store or the spool.
  const auto request = ReadSummaryRequest(options);
  if (!request)
    return Fail(console, request.error());
  auto listed = OpenToList(options, console);
  if (!listed)
    return Fail(console, listed.error());
  const std::optional<std::size_t> waiting = listed.value().waiting;
  // The store can refuse the request itself. A bad query is the user's to correct and gives code
  // 2, and any other failure gives code 8.
  auto summary = listed.value().store->summary(request.value());
  if (!summary)
    return Fail(console,
                {summary.error().kind == HistoryErrorKind::BadQuery ? ExitCode::Usage
                                                                    : ExitCode::HistoryUnavailable,
                 summary.error().message});
  if (options.json)
    return Emit(options, console, FormatSummaryJson(summary.value(), waiting), waiting);
  if (options.csv)
    return Emit(options, console,
                FormatSummaryCsv(summary.value(), table.value_or(SummaryTable::Yield)), waiting);
  return Emit(options, console, FormatSummaryText(summary.value(), table), waiting);
}
