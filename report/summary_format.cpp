/*
 * Turns one finished HistorySummary into terminal tables, a JSON document or CSV rows, with the
 * counting already done by the caller. The small helpers first make a cell text or a JSON value
 * out of one figure, the section writers append a table to a shared output string, and the three
 * public functions choose which sections run and in what order. Header and row cells are matched
 * by position alone, so a column added to one has to be added at the same place in the other. An
 * absent figure is a dash in the tables, null in JSON and an empty field in CSV.
 */
#include "report/summary_format.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/iso_time.h"
#include "base/json_text.h"
#include "report/listing_table.h"

namespace {

using json = nlohmann::ordered_json;
using listing_table::CsvCell;
using listing_table::CsvRow;
using listing_table::Table;

constexpr std::string_view kNone = "-";
// The table lists this many unit ids of a failure; JSON and CSV list them all.
constexpr std::size_t kUnitsShown = 5;
// What a fixture shows when its harness is suspect, as the station's screen says it.
constexpr std::string_view kCheckHarness = "проверьте жгут";
// The STATE cell of a wear row that is no longer ongoing; JSON and CSV carry the flag itself
// instead of these words.
constexpr std::string_view kRowEnded = "row ended";

// "2026-12-01 08:00:00", the listings' time to the second.
std::string TableTime(HistoryTime time) {
  // Relies on the fixed layout of an ISO time: index 10 is the separator between date and time,
  // and the first 19 characters end with the seconds, which cuts off what follows them.
  std::string text = FormatIsoTime(time);
  text[10] = ' ';
  return text.substr(0, 19);
}

// Takes a fraction, not a percentage: 0.875 gives "87.5 %". JSON and CSV receive the fraction
// itself.
std::string Percent(std::optional<double> share) {
  if (!share)
    return std::string(kNone);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %%", *share * 100.0);
  return text.data();
}

// Two places for a plain ratio such as retests per unit: 1.5 gives "1.50".
std::string Decimal(std::optional<double> value) {
  if (!value)
    return std::string(kNone);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.2f", *value);
  return text.data();
}

// Takes milliseconds and shows tenths of a second: 12340 gives "12.3 s". The division is done in
// double, as an integer division would lose the tenths.
std::string Seconds(std::optional<std::int64_t> ms) {
  if (!ms)
    return std::string(kNone);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f s", static_cast<double>(*ms) / 1000.0);
  return text.data();
}

// "line-1/2" for slot 2 of station line-1, or just "line-1" when the record names no slot.
std::string Fixture(const std::string& station, const std::optional<std::string>& slot) {
  return slot ? station + "/" + *slot : station;
}

// "1 unit", "3 units"; "1 run", "3 runs".
std::string Count(std::size_t count, std::string_view one, std::string_view many) {
  // Only exactly one takes the singular, so zero reads "0 units".
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "line-1/2: 3 units, 4 runs" for each fixture, joined by separator.
std::string Fixtures(const FailureHits& hits, std::string_view separator) {
  // The separator goes between fixtures only, so no hits give an empty text. The tables pass ", "
  // to stay on one line, and CSV passes a line break to get one fixture per line in the cell.
  std::string text;
  for (const FixtureHits& fixture : hits.fixtures) {
    if (!text.empty())
      text += separator;
    text += Fixture(fixture.station, fixture.slot) + ": " + Count(fixture.units, "unit", "units") +
            ", " + Count(fixture.runs, "run", "runs");
  }
  return text;
}

// Joins at most the given number of items and then says how many were left out: seven ids with a
// limit of 5 give five ids and " +2". With the default limit nothing is cut and no such suffix
// appears.
std::string Joined(const std::vector<std::string>& items, std::string_view separator,
                   std::size_t most = std::string::npos) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < most; ++i) {
    if (i != 0)
      text += separator;
    text += items[i];
  }
  if (items.size() > most)
    text += " +" + std::to_string(items.size() - most);
  return text;
}

// One name per line, in the order of the lines. A line without a pin contributes its line name, so
// the result has as many entries as the finding has lines.
std::vector<std::string> PinNames(const std::vector<FindingLine>& lines) {
  std::vector<std::string> names;
  for (const FindingLine& line : lines)
    names.push_back(line.pin.empty() ? LineName(line) : line.pin);
  return names;
}

std::string_view GroupColumn(SummaryGrouping by) {
  // There is no default label, so a compiler can warn when a grouping is added without a heading.
  // All leaves the switch and takes the general "GROUP" below.
  switch (by) {
    case SummaryGrouping::All:
      break;
    case SummaryGrouping::Day:
      return "DAY (UTC)";
    case SummaryGrouping::Week:
      return "WEEK (UTC)";
    case SummaryGrouping::Station:
      return "STATION";
    case SummaryGrouping::Slot:
      return "SLOT";
    case SummaryGrouping::Firmware:
      return "FIRMWARE";
    case SummaryGrouping::Operator:
      return "OPERATOR";
  }
  return "GROUP";
}

// The line above the tables: which runs were counted.
std::string Heading(const SummaryRequest& request) {
  // The window is half open: since is included and until is not, so adjoining windows do not count
  // a run twice. Either end may be missing.
  std::string text;
  if (request.since && request.until)
    text = "Runs started from " + TableTime(*request.since) + " up to (not including) " +
           TableTime(*request.until) + " UTC";
  else if (request.since)
    text = "Runs started from " + TableTime(*request.since) + " UTC on";
  else if (request.until)
    text = "Runs started before " + TableTime(*request.until) + " UTC";
  else
    text = "All runs";
  text +=
      request.include_simulated ? ", simulated ones included" : ", on boards (simulated left out)";
  return text + "\n";
}

void YieldText(const HistorySummary& summary, std::string& out) {
  // Grouping by slot needs the station beside the slot name. The header, the group rows and the
  // total row all test this flag, because one extra cell in only some of them would shift the
  // figures under the wrong headings.
  const bool slots = summary.request.by == SummaryGrouping::Slot;
  std::vector<std::string> header;
  if (slots)
    header.emplace_back("STATION");
  // The order here must match the cells that the row lambda appends. Table sizes its columns from
  // the header row, so a row must not hold more cells than the header.
  header.insert(header.end(), {std::string(GroupColumn(summary.request.by)), "UNITS", "NEW",
                               "FIRST PASS", "FIRST-PASS YIELD", "FINAL PASS", "FINAL YIELD",
                               "RUNS", "RETESTS/UNIT", "WRONG FW", "NOT FLASHED", "ABORTED",
                               "REMOVED", "LOST", "PARTIAL", "RUN TIME MEDIAN", "P95"});
  Table table(header);
  // Takes the leading cells (the group's name, or station and slot) and appends the same figures
  // for groups and total. The number of judged runs is not among them; JSON and CSV have it.
  const auto row = [&](std::vector<std::string> cells, const YieldFigures& f) {
    cells.insert(
        cells.end(),
        {std::to_string(f.units), std::to_string(f.new_units), std::to_string(f.first_pass_units),
         Percent(f.first_pass_yield), std::to_string(f.final_pass_units), Percent(f.final_yield),
         std::to_string(f.whole_plan_runs), Decimal(f.retests_per_unit),
         std::to_string(f.wrong_firmware_runs), std::to_string(f.not_flashed_runs),
         std::to_string(f.aborted_runs), std::to_string(f.removed_runs),
         std::to_string(f.lost_runs), std::to_string(f.partial_runs), Seconds(f.run_time_median_ms),
         Seconds(f.run_time_p95_ms)});
    table.add(std::move(cells));
  };
  for (const SummaryGroup& group : summary.groups) {
    std::vector<std::string> cells;
    if (slots)
      cells.push_back(group.station.value_or(std::string(kNone)));
    cells.push_back(group.key.value_or(std::string(kNone)));
    row(std::move(cells), group.figures);
  }
  // In the slot grouping the empty second cell fills the SLOT column, so that the total's figures
  // stay under their headings.
  row(slots ? std::vector<std::string>{"total", ""} : std::vector<std::string>{"total"},
      summary.total);
  out +=
      "\nYield (runs of the whole plan; a unit is judged by its runs that passed or failed, and "
      "failed by wrong firmware or a flash that failed)\n";
  out += table.text();
  // These runs are in none of the rows above, so their number is told apart from the table, and
  // only when there are any.
  if (summary.unknown_runs != 0)
    out += "Unknown: " + std::to_string(summary.unknown_runs) +
           (summary.unknown_runs == 1 ? " run holds" : " runs hold") +
           " a stored result or coverage this program does not know, in no figure (history "
           "--json shows them)\n";
}

// The columns every Pareto ends with.
std::vector<std::string> HitCells(const FailureHits& hits) {
  // The four cells must keep the order of the headings that ParetoText inserts: units, runs,
  // fixtures, unit ids. UNITS is the full count even when the id list is cut to kUnitsShown.
  return {std::to_string(hits.units), std::to_string(hits.runs), Fixtures(hits, ", "),
          Joined(hits.unit_ids, " ", kUnitsShown)};
}

// A Pareto's rows: the columns that name each entry, the counts, and at the end the columns too
// wide to stand before them (a finding's words).
template <typename Entry, typename Cells>
void ParetoText(std::string_view title, std::vector<std::string> lead_header,
                std::vector<std::string> tail_header, const std::vector<Entry>& entries,
                Cells cells_of, std::string& out) {
  out += "\n";
  out += title;
  out += "\n";
  // An empty table keeps its title and says "none", so the reader can tell that nothing was found
  // from a table that was not asked for.
  if (entries.empty()) {
    out += "none\n";
    return;
  }
  // The header is put together as lead, hits, tail, and the loop below builds the rows in the same
  // order. The header vectors are taken by value, so they can be extended here without touching
  // the caller's.
  lead_header.insert(lead_header.end(), {"UNITS", "RUNS", "FIXTURES (UNITS, RUNS)", "UNIT IDS"});
  lead_header.insert(lead_header.end(), tail_header.begin(), tail_header.end());
  Table table(lead_header);
  for (const Entry& entry : entries) {
    // cells_of returns the leading and the trailing cells as a pair. It must give as many of each
    // as lead_header and tail_header have; the Entry type only needs a member named hits.
    auto [cells, tail] = cells_of(entry);
    const std::vector<std::string> hits = HitCells(entry.hits);
    cells.insert(cells.end(), hits.begin(), hits.end());
    cells.insert(cells.end(), tail.begin(), tail.end());
    table.add(std::move(cells));
  }
  out += table.text();
}

void WearText(const HistorySummary& summary, std::string& out) {
  // The threshold is printed from the request, so the title states the limit that applied to this
  // summary.
  out += "\nFixture wear (one finding on " + std::to_string(summary.request.wear_units) +
         " or more different units in a row at one fixture)\n";
  if (summary.wear.empty()) {
    out += "none\n";
    return;
  }
  // The units cell puts the full length of the row before the shortened list: seven units read
  // "7:", five ids and "+2".
  Table table({"STATION", "SLOT", "STATE", "FINDING", "PINS", "UNITS IN A ROW", "FIRST (UTC)",
               "LAST (UTC)"});
  for (const WearSuspect& wear : summary.wear)
    table.add({wear.station, wear.slot.value_or(std::string(kNone)),
               std::string(wear.ongoing ? kCheckHarness : kRowEnded), wear.key,
               Joined(PinNames(wear.lines), " "),
               std::to_string(wear.units.size()) + ": " + Joined(wear.units, " ", kUnitsShown),
               TableTime(wear.first_started), TableTime(wear.last_started)});
  out += table.text();
}

// These overloads keep a key in the document when its value is absent, writing null, so a reader
// finds the same keys whether or not a figure could be computed.
json Optional(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}
json Optional(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}
json Optional(const std::optional<std::int64_t>& value) {
  return value ? json(*value) : json(nullptr);
}
// Gives the full ISO text, unlike TableTime, which cuts it at the seconds.
json Optional(const std::optional<HistoryTime>& time) {
  return time ? json(FormatIsoTime(*time)) : json(nullptr);
}

// Adds to an object the caller may have begun. ordered_json keeps insertion order, so a group's
// key and station come before its figures, and moving a line here moves the key in the output.
void AddFigures(json& object, const YieldFigures& f) {
  object["units"] = f.units;
  object["new_units"] = f.new_units;
  object["first_pass_units"] = f.first_pass_units;
  object["first_pass_yield"] = Optional(f.first_pass_yield);
  object["final_pass_units"] = f.final_pass_units;
  object["final_yield"] = Optional(f.final_yield);
  object["whole_plan_runs"] = f.whole_plan_runs;
  object["judged_runs"] = f.judged_runs;
  object["retests_per_unit"] = Optional(f.retests_per_unit);
  object["aborted_runs"] = f.aborted_runs;
  object["wrong_firmware_runs"] = f.wrong_firmware_runs;
  object["not_flashed_runs"] = f.not_flashed_runs;
  object["removed_runs"] = f.removed_runs;
  object["lost_runs"] = f.lost_runs;
  object["partial_runs"] = f.partial_runs;
  object["run_time_median_ms"] = Optional(f.run_time_median_ms);
  object["run_time_p95_ms"] = Optional(f.run_time_p95_ms);
}

json LineJson(const FindingLine& line) {
  // A line is either an input, with group and bit, or an output, with an output number. The fields
  // of the other side are null rather than missing, so that an unused value is not read as a real
  // index.
  const bool input = line.side == LineSide::Input;
  return {{"side", ToText(line.side)},
          {"line", LineName(line)},
          {"group", input ? json(line.group) : json(nullptr)},
          {"bit", input ? json(line.bit) : json(nullptr)},
          {"output", input ? json(nullptr) : json(line.output)},
          {"pin", line.pin}};
}

json LinesJson(const std::vector<FindingLine>& lines) {
  // Starts as an explicit array: a default json value is null, and an empty list would then be
  // printed as null instead of []. The lists in FormatSummaryJson start the same way.
  json list = json::array();
  for (const FindingLine& line : lines)
    list.push_back(LineJson(line));
  return list;
}

// Adds the counts and the complete id list to an object that already names its step, pin or
// finding; nothing is cut at kUnitsShown here.
void AddHits(json& object, const FailureHits& hits) {
  object["units"] = hits.units;
  object["runs"] = hits.runs;
  object["unit_ids"] = hits.unit_ids;
  json fixtures = json::array();
  for (const FixtureHits& fixture : hits.fixtures)
    fixtures.push_back({{"station", fixture.station},
                        {"slot", Optional(fixture.slot)},
                        {"units", fixture.units},
                        {"runs", fixture.runs}});
  object["fixtures"] = std::move(fixtures);
}

// The list form for CSV cells: one item per line and no limit.
std::string Lines(const std::vector<std::string>& items) {
  return Joined(items, "\n");
}

}  // namespace

std::string_view ToText(SummaryTable table) {
  return WordOf(kSummaryTableWords, table);
}

std::optional<SummaryTable> SummaryTableFromText(std::string_view text) {
  return ValueOf(kSummaryTableWords, text);
}

std::string FormatSummaryText(const HistorySummary& summary, std::optional<SummaryTable> only) {
  // Without a chosen table every section passes this test, and they follow in the order of the
  // calls below. Each section begins with a line break, which leaves a blank line after the
  // heading or the section before.
  const auto shown = [&](SummaryTable table) { return !only || *only == table; };
  std::string out = Heading(summary.request);
  if (shown(SummaryTable::Yield))
    YieldText(summary, out);
  using Cells = std::pair<std::vector<std::string>, std::vector<std::string>>;
  if (shown(SummaryTable::Steps))
    ParetoText(
        "Failing steps", {"STEP", "OUTPUT", "INPUT"}, {}, summary.failing_steps,
        [](const StepFailures& step) {
          return Cells{{std::to_string(step.step), step.output, step.input}, {}};
        },
        out);
  // A missing pin shows a dash here rather than the line name that PinNames would use, since the
  // LINE column beside it already gives that name.
  if (shown(SummaryTable::Pins))
    ParetoText(
        "Findings by pin", {"PIN", "LINE"}, {}, summary.pins,
        [](const PinFailures& pin) {
          return Cells{
              {pin.line.pin.empty() ? std::string(kNone) : pin.line.pin, LineName(pin.line)}, {}};
        },
        out);
  // The finding's words go into the tail, behind the unit ids, because a long text in front would
  // push the counts far to the right.
  if (shown(SummaryTable::Findings))
    ParetoText(
        "Findings by wire (kind and the lines they name)", {"FINDING", "PINS"}, {"TEXT (NEWEST)"},
        summary.findings,
        [](const FindingFailures& finding) {
          return Cells{{finding.key, Joined(PinNames(finding.lines), " ")}, {finding.text}};
        },
        out);
  if (shown(SummaryTable::Wear))
    WearText(summary, out);
  return out;
}

std::string FormatSummaryJson(const HistorySummary& summary, std::optional<std::size_t> waiting) {
  const SummaryRequest& request = summary.request;
  json document;
  document["since"] = Optional(request.since);
  document["until"] = Optional(request.until);
  document["time_zone"] = "UTC";
  document["by"] = ToText(request.by);
  document["include_simulated"] = request.include_simulated;
  document["wear_units"] = request.wear_units;
  json total = json::object();
  AddFigures(total, summary.total);
  document["total"] = std::move(total);
  json groups = json::array();
  for (const SummaryGroup& group : summary.groups) {
    // The doubled braces matter: nlohmann reads a list of pairs that start with a string as an
    // object, while a single pair of braces would give an array of two values.
    json object = {{"key", Optional(group.key)}};
    // The station key is present only in the slot grouping, where the slot name alone does not
    // tell the fixture.
    if (request.by == SummaryGrouping::Slot)
      object["station"] = Optional(group.station);
    AddFigures(object, group.figures);
    groups.push_back(std::move(object));
  }
  document["groups"] = std::move(groups);
  // Only where there are such runs, so that a store without them reads as it always did.
  if (summary.unknown_runs != 0)
    document["unknown_runs"] = summary.unknown_runs;
  json steps = json::array();
  for (const StepFailures& step : summary.failing_steps) {
    json object = {{"step", step.step}, {"output", step.output}, {"input", step.input}};
    AddHits(object, step.hits);
    steps.push_back(std::move(object));
  }
  document["failing_steps"] = std::move(steps);
  json pins = json::array();
  for (const PinFailures& pin : summary.pins) {
    json object = LineJson(pin.line);
    AddHits(object, pin.hits);
    pins.push_back(std::move(object));
  }
  document["pins"] = std::move(pins);
  json findings = json::array();
  for (const FindingFailures& finding : summary.findings) {
    json object = {{"key", finding.key},
                   {"kind", finding.kind},
                   {"lines", LinesJson(finding.lines)},
                   {"text", finding.text}};
    AddHits(object, finding.hits);
    findings.push_back(std::move(object));
  }
  document["findings"] = std::move(findings);
  json wear = json::array();
  for (const WearSuspect& suspect : summary.wear)
    wear.push_back({{"station", suspect.station},
                    {"slot", Optional(suspect.slot)},
                    {"key", suspect.key},
                    {"kind", suspect.kind},
                    {"lines", LinesJson(suspect.lines)},
                    {"units", suspect.units},
                    {"first_started", FormatIsoTime(suspect.first_started)},
                    {"last_started", FormatIsoTime(suspect.last_started)},
                    {"ongoing", suspect.ongoing}});
  document["wear"] = std::move(wear);
  // An empty optional becomes null, meaning not known, while a spool known to hold nothing gives
  // 0.
  document["waiting"] = waiting ? json(*waiting) : json(nullptr);
  return JsonText(document, kJsonIndent) + "\n";
}

std::string FormatSummaryCsv(const HistorySummary& summary, SummaryTable table) {
  std::string out;
  // Each case writes its header row first, so a table without entries still yields its column
  // names. Fields follow the header by position.
  switch (table) {
    case SummaryTable::Yield: {
      CsvRow(out, {"by",
                   "group",
                   "station",
                   "units",
                   "new_units",
                   "first_pass_units",
                   "first_pass_yield",
                   "final_pass_units",
                   "final_yield",
                   "whole_plan_runs",
                   "judged_runs",
                   "retests_per_unit",
                   "aborted_runs",
                   "partial_runs",
                   "run_time_median_ms",
                   "run_time_p95_ms",
                   "wrong_firmware_runs",
                   "not_flashed_runs",
                   "removed_runs",
                   "lost_runs"});
      // The column order differs from the terminal table: wrong firmware, not flashed, removed and
      // lost stand at the end. Yields remain fractions with four places, so 0.875 is written
      // "0.8750", and absent figures leave their fields empty.
      const auto row = [&](std::string_view by, const std::optional<std::string>& key,
                           const std::optional<std::string>& station, const YieldFigures& f) {
        CsvRow(out, {by,
                     key.value_or(""),
                     station.value_or(""),
                     f.units,
                     f.new_units,
                     f.first_pass_units,
                     f.first_pass_yield,
                     f.final_pass_units,
                     f.final_yield,
                     f.whole_plan_runs,
                     f.judged_runs,
                     f.retests_per_unit,
                     f.aborted_runs,
                     f.partial_runs,
                     f.run_time_median_ms,
                     f.run_time_p95_ms,
                     f.wrong_firmware_runs,
                     f.not_flashed_runs,
                     f.removed_runs,
                     f.lost_runs});
      };
      for (const SummaryGroup& group : summary.groups)
        row(ToText(summary.request.by), group.key, group.station, group.figures);
      // The total row is marked by the word for All in the "by" column, with group and station
      // empty. A program that sums the rows has to leave it out.
      row(ToText(SummaryGrouping::All), std::nullopt, std::nullopt, summary.total);
      break;
    }
    // From here on the id lists are complete, and ids and fixtures are separated by line breaks
    // inside one cell.
    case SummaryTable::Steps:
      CsvRow(out, {"step", "output", "input", "units", "runs", "unit_ids", "fixtures"});
      for (const StepFailures& step : summary.failing_steps)
        CsvRow(out, {step.step, step.output, step.input, step.hits.units, step.hits.runs,
                     Lines(step.hits.unit_ids), Fixtures(step.hits, "\n")});
      break;
    case SummaryTable::Pins:
      CsvRow(out, {"pin", "line", "side", "units", "runs", "unit_ids", "fixtures"});
      for (const PinFailures& pin : summary.pins)
        CsvRow(out, {pin.line.pin, LineName(pin.line), ToText(pin.line.side), pin.hits.units,
                     pin.hits.runs, Lines(pin.hits.unit_ids), Fixtures(pin.hits, "\n")});
      break;
    case SummaryTable::Findings:
      CsvRow(out, {"key", "kind", "pins", "text", "units", "runs", "unit_ids", "fixtures"});
      for (const FindingFailures& finding : summary.findings)
        CsvRow(out, {finding.key, finding.kind, Lines(PinNames(finding.lines)), finding.text,
                     finding.hits.units, finding.hits.runs, Lines(finding.hits.unit_ids),
                     Fixtures(finding.hits, "\n")});
      break;
    case SummaryTable::Wear:
      CsvRow(out, {"station", "slot", "key", "kind", "pins", "units", "unit_ids", "first_started",
                   "last_started", "ongoing"});
      // The ongoing flag is passed as a word, since a bool would match CsvCell's constructor for
      // integral numbers and come out as 1 or 0.
      for (const WearSuspect& wear : summary.wear)
        CsvRow(out, {wear.station, wear.slot.value_or(""), wear.key, wear.kind,
                     Lines(PinNames(wear.lines)), wear.units.size(), Lines(wear.units),
                     FormatIsoTime(wear.first_started), FormatIsoTime(wear.last_started),
                     wear.ongoing ? "true" : "false"});
      break;
  }
  return out;
}
