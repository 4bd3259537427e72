/*
 * Renders stored runs and flashes as an aligned table, as JSON or as CSV. Each public function
 * walks the records in the order given and returns the whole listing as one string, with no state
 * kept between calls. The table and CSV functions build their rows directly, while the JSON ones
 * turn each record into an object through RunJson or FlashJson and add the waiting count. A value
 * the record lacks shows as "-" in a table and as null in JSON, and goes through OrEmpty for CSV.
 */
#include "report/history_format.h"

#include <algorithm>
#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/iso_time.h"
#include "base/json_text.h"
#include "history/details_depth.h"
#include "report/listing_fields.h"
#include "report/listing_table.h"

namespace {

using listing_fields::kSimulated;
using listing_fields::OrEmpty;
using listing_table::CsvRow;
using listing_table::Table;
using nlohmann::json;

constexpr std::string_view kOnBoard = "board";
constexpr std::string_view kNone = "-";
// Characters of the image hash that fit the table; JSON and CSV carry the hash whole.
constexpr std::size_t kShortHash = 12;

// Used for the CSV column, which names both modes. The tables leave the cell blank for a real
// board, and JSON has a boolean instead.
std::string_view Mode(bool simulated) {
  return simulated ? kSimulated : kOnBoard;
}

// "2026-01-31 09:15:02": the table's time, to the second.
std::string TableTime(HistoryTime time) {
  // Relies on the fixed layout of the ISO text: the date fills indexes 0 to 9, the separator
  // stands at 10 and the time to the second ends at 18, hence the 19 characters kept. Fractions
  // and zone after that are cut.
  std::string text = FormatIsoTime(time);
  text[10] = ' ';
  return text.substr(0, 19);
}

// A count the record may not know, "-" when it does not.
std::string Count(const std::optional<int>& number) {
  return number ? std::to_string(*number) : std::string(kNone);
}

// Counts over all repetitions of the run, with the same KnownFailure test the JUnit writer uses
// for its failures.
std::size_t FailedSteps(const SelfTestRun& run) {
  return static_cast<std::size_t>(std::count_if(run.steps.begin(), run.steps.end(), KnownFailure));
}

// The overloads write null for an absent value instead of leaving out its key, so a reader finds
// the same keys in every record.
json Optional(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}
json Optional(const std::optional<std::uint32_t>& value) {
  return value ? json(*value) : json(nullptr);
}

json Optional(const std::optional<int>& number) {
  return number ? json(*number) : json(nullptr);
}

json Optional(const std::optional<std::string_view>& word) {
  return word ? json(*word) : json(nullptr);
}

// Returns the stored details as nested JSON where possible, else as a plain string, so one bad
// record does not spoil the listing: {"steps":[3]} becomes an object, while the text oops becomes
// the string "oops".
json Details(const std::string& text) {
  // The depth is measured on the raw text before a tree is built from it, because writing out a
  // nested value recurses once per level.
  if (JsonNestingDepth(text) > kDetailsMaxDepth)
    return json(text);
  // With exceptions turned off, a failed parse gives a discarded value, which the next line
  // replaces by the text itself.
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? json(text) : parsed;
}

// This json type sorts its keys by name, so the output does not follow the order written here, and
// details stored in another key order are sorted too. Steps of all repetitions share one list and
// are told apart by "repetition".
json RunJson(const SelfTestRun& run) {
  json steps = json::array();
  for (const TestStepRecord& step : run.steps)
    steps.push_back({{"repetition", step.repetition},
                     {"n", step.n},
                     {"output", step.output},
                     {"input", step.input},
                     {"result", ResultText(step)},
                     {"rest_image1", Optional(step.rest_image1)},
                     {"rest_image2", Optional(step.rest_image2)},
                     {"active_image1", Optional(step.active_image1)},
                     {"active_image2", Optional(step.active_image2)}});
  json findings = json::array();
  for (const FindingRecord& finding : run.findings)
    findings.push_back({{"kind", finding.kind},
                        {"text", finding.text},
                        {"details", Details(finding.details_json)}});
  return {{"id", run.id},
          {"uid", run.uid},
          {"station", run.station},
          {"program_version", run.program_version},
          {"board_path", run.board_path},
          {"firmware", FirmwareText(run)},
          {"app_version", run.app_version},
          {"boot_version", Optional(run.boot_version)},
          {"usb_serial", Optional(run.usb_serial)},
          {"dut_id", Optional(run.dut_id)},
          {"simulated", run.simulated},
          {"started", FormatIsoTime(run.started)},
          {"finished", FormatIsoTime(run.finished)},
          {"settle_ms", run.settle_ms},
          {"coverage", CoverageText(run)},
          {"repetitions", run.repetitions},
          {"program", Optional(ProgramText(run))},
          {"result", ResultText(run)},
          {"note", Optional(run.note)},
          {"operator", Optional(run.operator_name)},
          {"slot", Optional(run.slot)},
          {"attempt", Optional(run.attempt)},
          {"steps", std::move(steps)},
          {"findings", std::move(findings)}};
}

// Carries more than the flash table and CSV do: uid and version_before, for example, appear only
// here.
json FlashJson(const FlashRecord& flash) {
  return {{"id", flash.id},
          {"uid", flash.uid},
          {"station", flash.station},
          {"program_version", flash.program_version},
          {"board_path", flash.board_path},
          {"serial", Optional(flash.serial)},
          {"dut_id", Optional(flash.dut_id)},
          {"simulated", flash.simulated},
          {"started", FormatIsoTime(flash.started)},
          {"finished", FormatIsoTime(flash.finished)},
          {"image_size", flash.image_size},
          {"image_sha256", flash.image_sha256},
          {"expected_version", flash.expected_version},
          {"version_before", Optional(flash.version_before)},
          {"found_version", Optional(flash.found_version)},
          {"program", Optional(ProgramText(flash))},
          {"result", ResultText(flash)},
          {"duration_ms", flash.duration_ms},
          {"message", flash.message},
          {"operator", Optional(flash.operator_name)},
          {"slot", Optional(flash.slot)},
          {"attempt", Optional(flash.attempt)}};
}

// Record is deduced from both the span and the converter, so the two must agree. No records give
// an empty array, not null.
template <typename Record>
json JsonArray(std::span<const Record> records, json (*to_json)(const Record&)) {
  json list = json::array();
  for (const Record& record : records)
    list.push_back(to_json(record));
  return list;
}

// Zero and null differ for the reader: 0 says that no record waits, null that the number is not
// known.
json Waiting(std::optional<std::size_t> waiting) {
  return waiting ? json(*waiting) : json(nullptr);
}

std::string Dump(const json& value) {
  return JsonText(value, kJsonIndent) + "\n";
}

}  // namespace

// Cells are matched to the headings by position, so a new column needs its heading and its cell at
// the same place. FAILED shows failures against all stored steps: 2 failures among 40 steps give
// "2/40", and a run without steps gives "0/0".
std::string FormatRunsTable(std::span<const SelfTestRun> runs) {
  Table table({"ID", "STARTED (UTC)", "DUT", "ATTEMPT", "RESULT", "FAILED", "FIRMWARE", "VERSION",
               "STATION", "SLOT", "MODE"});
  for (const SelfTestRun& run : runs)
    table.add(
        {std::to_string(run.id), TableTime(run.started), run.dut_id.value_or(std::string(kNone)),
         Count(run.attempt), std::string(ResultText(run)),
         std::to_string(FailedSteps(run)) + "/" + std::to_string(run.steps.size()),
         std::string(FirmwareText(run)), run.app_version, run.station,
         run.slot.value_or(std::string(kNone)), run.simulated ? std::string(kSimulated) : ""});
  return table.text();
}

// The columns follow the same rule of position as in FormatRunsTable. A stored hash shorter than
// kShortHash is shown as it is, since substr stops at the end of the text.
std::string FormatFlashesTable(std::span<const FlashRecord> flashes) {
  Table table({"ID", "STARTED (UTC)", "DUT", "SERIAL", "RESULT", "EXPECTED", "FOUND", "SIZE",
               "SHA-256", "MS", "STATION", "SLOT", "MODE"});
  for (const FlashRecord& flash : flashes)
    table.add({std::to_string(flash.id), TableTime(flash.started),
               flash.dut_id.value_or(std::string(kNone)), flash.serial.value_or(std::string(kNone)),
               std::string(ResultText(flash)), flash.expected_version,
               flash.found_version.value_or(std::string(kNone)), std::to_string(flash.image_size),
               flash.image_sha256.substr(0, kShortHash), std::to_string(flash.duration_ms),
               flash.station, flash.slot.value_or(std::string(kNone)),
               flash.simulated ? std::string(kSimulated) : ""});
  return table.text();
}

std::string FormatRunsListingJson(std::span<const SelfTestRun> runs,
                                  std::optional<std::size_t> waiting) {
  // The outer braces hold two key and value pairs, which the json type reads as an object. Both
  // keys are written even when there are no runs.
  return Dump({{"runs", JsonArray(runs, RunJson)}, {"waiting", Waiting(waiting)}});
}

std::string FormatFlashesListingJson(std::span<const FlashRecord> flashes,
                                     std::optional<std::size_t> waiting) {
  return Dump({{"flashes", JsonArray(flashes, FlashJson)}, {"waiting", Waiting(waiting)}});
}

// The header row is written even without runs. Its 21 names and the 21 values of each row must
// stay in the same order, as nothing here ties a value to its name. Steps and findings appear as
// counts only; their contents are in the JSON listing.
std::string FormatRunsCsv(std::span<const SelfTestRun> runs) {
  std::string out;
  CsvRow(out, {"id",           "started",  "finished",    "station",      "program_version",
               "board_path",   "firmware", "app_version", "boot_version", "usb_serial",
               "dut_id",       "mode",     "settle_ms",   "result",       "steps",
               "failed_steps", "findings", "note",        "operator",     "slot",
               "attempt"});
  // Numbers are handed over as numbers, not as strings, because CsvRow treats text fields
  // differently.
  for (const SelfTestRun& run : runs)
    CsvRow(out, {run.id,
                 FormatIsoTime(run.started),
                 FormatIsoTime(run.finished),
                 run.station,
                 run.program_version,
                 run.board_path,
                 FirmwareText(run),
                 run.app_version,
                 OrEmpty(run.boot_version),
                 OrEmpty(run.usb_serial),
                 OrEmpty(run.dut_id),
                 Mode(run.simulated),
                 run.settle_ms,
                 ResultText(run),
                 run.steps.size(),
                 FailedSteps(run),
                 run.findings.size(),
                 OrEmpty(run.note),
                 OrEmpty(run.operator_name),
                 OrEmpty(run.slot),
                 OrEmpty(run.attempt)});
  return out;
}

// Built like FormatRunsCsv, with 19 columns whose names and values must be changed together.
// Unlike the table, it gives the full hash and the flash's message.
std::string FormatFlashesCsv(std::span<const FlashRecord> flashes) {
  std::string out;
  CsvRow(out, {"id", "started", "finished", "station", "program_version", "board_path", "serial",
               "dut_id", "mode", "image_size", "image_sha256", "expected_version", "found_version",
               "result", "duration_ms", "message", "operator", "slot", "attempt"});
  for (const FlashRecord& flash : flashes)
    CsvRow(out,
           {flash.id, FormatIsoTime(flash.started), FormatIsoTime(flash.finished), flash.station,
            flash.program_version, flash.board_path, OrEmpty(flash.serial), OrEmpty(flash.dut_id),
            Mode(flash.simulated), flash.image_size, flash.image_sha256, flash.expected_version,
            OrEmpty(flash.found_version), ResultText(flash), flash.duration_ms, flash.message,
            OrEmpty(flash.operator_name), OrEmpty(flash.slot), OrEmpty(flash.attempt)});
  return out;
}
