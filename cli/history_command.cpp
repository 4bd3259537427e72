#include "history_command.h"

#include <nlohmann/json.hpp>

#include "exit_codes.h"
#include "history_format.h"
#include "history_store.h"
#include "history_writer.h"
#include "iso_time.h"
#include "json_text.h"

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
  if (waiting.value_or(0) == 0)
    return;
  console.error(Records(*waiting) + Wait(*waiting) +
                " in the local spool for this store, not listed here (tv7r45-cli history sync "
                "sends them)");
}

// Writes one listing where it belongs: --json to its file or standard output (the number of
// waiting records inside), the rest to standard output (that number on standard error).
int Emit(const CliOptions& options, Console& console, const std::string& text,
         std::optional<std::size_t> waiting) {
  const CliResult<> written = WriteReportFile(console, options.json.value_or("-"), text);
  if (written && !options.json)
    SayWaiting(console, waiting);
  return Finish(console, written);
}

// A location that cannot name a store is a bad argument, told before anything is opened.
CliResult<> CheckLocation(const CliOptions& options) {
  const auto location = ParseHistoryLocation(options.history);
  if (!location && location.error().kind == HistoryErrorKind::BadLocation)
    return Failure{ExitCode::Usage, location.error().message};
  return {};
}

}  // namespace

int RunHistorySync(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to sync"});
  if (const CliResult<> location = CheckLocation(options); !location)
    return Fail(console, location.error());
  HistoryWriter writer(true, options.history);
  const SyncOutcome outcome = writer.sync();
  console.line("history sync: " + Records(outcome.forwarded) + " sent to the store; " +
               std::to_string(outcome.waiting) + Wait(outcome.waiting) + " in the local spool");
  if (options.json) {
    const nlohmann::ordered_json document = {
        {"forwarded", outcome.forwarded},
        {"waiting", outcome.waiting},
        {"error", outcome.error.empty() ? nlohmann::ordered_json(nullptr)
                                        : nlohmann::ordered_json(outcome.error)},
    };
    if (CliResult<> written =
            WriteReportFile(console, *options.json, JsonText(document, kJsonIndent) + "\n");
        !written)
      return Fail(console, written.error());
  }
  if (outcome.error.empty() && outcome.waiting == 0)
    return ToInt(ExitCode::Success);
  std::string why = "history sync: " + Records(outcome.waiting) + " still" + Wait(outcome.waiting);
  if (!outcome.error.empty())
    why += ": " + outcome.error;
  return Fail(console, {ExitCode::HistoryUnavailable, why});
}

int RunHistoryCommand(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to show"});
  const int formats =
      (options.json ? 1 : 0) + (options.csv ? 1 : 0) + (options.junit.empty() ? 0 : 1);
  if (formats > 1)
    return Fail(console, {ExitCode::Usage, "choose one of --json, --csv and --junit"});
  HistoryQuery query;
  if (!options.dut_id.empty())
    query.dut_id = options.dut_id;
  if (!options.since.empty()) {
    query.since = ParseIsoTime(options.since);
    if (!query.since)
      return Fail(console,
                  {ExitCode::Usage, "--since must be an ISO 8601 date or time of the years " +
                                        std::to_string(kFirstIsoYear) + " to " +
                                        std::to_string(kLastIsoYear) +
                                        " (2026-12-01, 2026-12-01T08:00Z), not " + options.since});
  }
  if (!options.result.empty())
    query.result = options.result;
  query.limit = options.junit.empty() ? static_cast<std::size_t>(options.limit) : 1;
  query.no_simulated = options.no_simulated;
  query.id = options.run_id;
  // Only a run of the whole plan passes a unit: a pass of one step is no pass of the unit, and
  // a JUnit document for a CI server must not show one as green.
  query.whole_plan_only = !options.partial && (options.result == "pass" || !options.junit.empty());

  if (const CliResult<> location = CheckLocation(options); !location)
    return Fail(console, location.error());
  // A listing only reads: the store must exist, and needs no write access.
  auto opened = OpenHistoryStore(options.history, HistoryAccess::ReadOnly);
  HistoryWriter writer(true, options.history);
  std::optional<std::size_t> waiting = writer.waiting();
  if (!opened) {
    SayWaiting(console, waiting);
    // Options found unusable only on connecting (a service not defined) are a bad argument too.
    const ExitCode code = opened.error().kind == HistoryErrorKind::BadLocation
                              ? ExitCode::Usage
                              : ExitCode::HistoryUnavailable;
    return Fail(console, {code, opened.error().message});
  }
  // What waits in the spool goes first, so the listing has it, where the store takes writes; a
  // store that does not keeps them waiting and the listing says so.
  if (waiting.value_or(0) > 0) {
    std::string ignored;
    (void)writer.store(ignored);
    waiting = writer.waiting();
  }
  HistoryStore* store = opened.value().get();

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
