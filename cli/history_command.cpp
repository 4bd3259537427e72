#include "history_command.h"

#include "exit_codes.h"
#include "history_format.h"
#include "history_store.h"
#include "iso_time.h"

namespace {

// Writes one listing where it belongs: --json to its file or standard output, the rest to
// standard output.
int Emit(const CliOptions& options, Console& console, const std::string& text) {
  return Finish(console, WriteReportFile(console, options.json.value_or("-"), text));
}

}  // namespace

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
      return Fail(
          console,
          {ExitCode::Usage,
           "--since must be an ISO 8601 date or time (2026-12-01, 2026-12-01T08:00Z), not " +
               options.since});
  }
  if (!options.result.empty())
    query.result = options.result;
  query.limit = options.junit.empty() ? static_cast<std::size_t>(options.limit) : 1;
  query.no_simulated = options.no_simulated;
  query.id = options.run_id;
  // Only a run of the whole plan passes a unit: a pass of one step is no pass of the unit, and
  // a JUnit document for a CI server must not show one as green.
  query.whole_plan_only = !options.partial && (options.result == "pass" || !options.junit.empty());

  auto store = OpenHistoryStore(options.history);
  if (!store)
    return Fail(console, {ExitCode::HistoryUnavailable, store.error().message});

  if (options.flashes) {
    if (!options.junit.empty())
      return Fail(console, {ExitCode::Usage, "--junit shows self-test runs, not flashes"});
    auto flashes = store.value()->query_flashes(query);
    if (!flashes)
      return Fail(console, {ExitCode::HistoryUnavailable, flashes.error().message});
    if (options.json)
      return Emit(options, console, FormatFlashesJson(flashes.value()));
    return Emit(
        options, console,
        options.csv ? FormatFlashesCsv(flashes.value()) : FormatFlashesTable(flashes.value()));
  }
  auto runs = store.value()->query_runs(query);
  if (!runs)
    return Fail(console, {ExitCode::HistoryUnavailable, runs.error().message});
  if (query.whole_plan_only)
    std::erase_if(runs.value(),
                  [](const SelfTestRun& run) { return !CoversWholePlan(run.coverage); });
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
    return Emit(options, console, FormatRunsJson(runs.value()));
  return Emit(options, console,
              options.csv ? FormatRunsCsv(runs.value()) : FormatRunsTable(runs.value()));
}
