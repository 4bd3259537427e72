// libFuzzer target for the history's listings fed rows any station may have written: the input,
// cut at 0x1F bytes, gives the texts of a run (one of them its finding's details) and a flash,
// and every listing must stay readable by its reader: JSON parses back, JUnit XML is UTF-8 with
// only characters XML allows and parses, the table is one line a record without control bytes,
// the CSV one row a record with as many fields as its header. The same rows through the summary:
// the finding's details read for the lines they name, and every table of it kept as readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_time.h"
#include "base/text_escape.h"
#include "history/finding_lines.h"
#include "history/history_summary.h"
#include "report/history_format.h"
#include "report/summary_format.h"

namespace {

constexpr char kFieldSeparator = '\x1F';

void Check(bool condition) {
  if (!condition)
    std::abort();
}

// The input's fields; the ones it lacks are empty.
class Fields {
 public:
  explicit Fields(std::string_view input) {
    std::size_t start = 0;
    while (start <= input.size()) {
      const std::size_t end = std::min(input.find(kFieldSeparator, start), input.size());
      fields_.emplace_back(input.substr(start, end - start));
      start = end + 1;
    }
  }
  std::string next() { return next_ < fields_.size() ? fields_[next_++] : std::string(); }

 private:
  std::vector<std::string> fields_;
  std::size_t next_ = 0;
};

SelfTestRun Run(Fields& fields) {
  SelfTestRun run;
  run.id = 1;
  run.dut_id = fields.next();
  run.station = fields.next();
  run.board_path = fields.next();
  run.usb_serial = fields.next();
  run.note = fields.next();
  run.result = RunResult::Aborted;
  run.steps = {{1, 1, fields.next(), fields.next(), StepVerdict::Fail, 0u, 0u, 1u, 1u}};
  run.findings = {{fields.next(), fields.next(), fields.next()}};
  run.operator_name = fields.next();
  run.slot = fields.next();
  return run;
}

FlashRecord Flash(Fields& fields) {
  FlashRecord flash;
  flash.id = 2;
  flash.dut_id = fields.next();
  flash.serial = fields.next();
  flash.message = fields.next();
  flash.expected_version = fields.next();
  flash.operator_name = fields.next();
  flash.slot = fields.next();
  return flash;
}

void CheckTable(const std::string& table) {
  std::size_t lines = 0;
  for (const char c : table) {
    const auto byte = static_cast<unsigned char>(c);
    lines += c == '\n' ? 1 : 0;
    Check(c == '\n' || (byte >= 0x20 && byte != 0x7F));
  }
  Check(lines == 2);
}

// Reads CSV as RFC 4180 has it: every record ends in CRLF outside quotes.
void CheckCsv(const std::string& text) {
  std::vector<std::size_t> fields_per_row{1};
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;  // a doubled quote toggles twice
    } else if (!quoted && c == ',') {
      ++fields_per_row.back();
    } else if (!quoted && c == '\r') {
      Check(i + 1 < text.size() && text[i + 1] == '\n');
      ++i;
      fields_per_row.push_back(1);
    } else {
      Check(quoted || c != '\n');
    }
  }
  Check(!quoted);
  fields_per_row.pop_back();
  Check(fields_per_row.size() >= 2);
  for (std::size_t count : fields_per_row)
    Check(count == fields_per_row.front());
}

void CheckJson(const std::string& text) {
  Check(!nlohmann::json::parse(text, nullptr, false).is_discarded());
}

void CheckJUnit(const std::string& xml) {
  Check(XmlText(xml) == xml);
  pugi::xml_document doc;
  Check(static_cast<bool>(doc.load_string(xml.c_str())));
  Check(static_cast<bool>(doc.child("testsuites").child("testsuite")));
}

// Terminal text of any number of lines: no control byte but the line feed.
void CheckTerminalText(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    Check(c == '\n' || (byte >= 0x20 && byte != 0x7F));
  }
}

// The summary's rows as a store would give the run: its texts, its finding's lines read from
// the details it holds.
SummaryRows SummaryRowsOf(const SelfTestRun& run) {
  SummaryRows rows;
  SummaryRun summed;
  summed.id = run.id;
  summed.dut_id = run.dut_id;
  summed.usb_serial = run.usb_serial;
  summed.station = run.station;
  summed.slot = run.slot;
  summed.operator_name = run.operator_name;
  summed.app_version = run.board_path;
  summed.started = *ParseIsoTime("2026-12-01T08:00:00Z");
  summed.finished = summed.started;
  summed.result = RunResult::Fail;
  rows.runs.push_back(summed);
  rows.failed_steps.push_back({run.id, 1, run.steps[0].output, run.steps[0].input});
  const FindingRecord& finding = run.findings[0];
  rows.findings.push_back(
      {run.id, finding.kind, finding.text, FindingLinesOf(finding.details_json)});
  return rows;
}

void CheckSummary(const SelfTestRun& run) {
  const HistorySummary summary =
      ComputeSummary(SummaryRowsOf(run), {.by = SummaryGrouping::Slot, .wear_units = 2});
  CheckTerminalText(FormatSummaryText(summary));
  CheckJson(FormatSummaryJson(summary, 0));
  for (SummaryTable table : {SummaryTable::Yield, SummaryTable::Steps, SummaryTable::Pins,
                             SummaryTable::Findings, SummaryTable::Wear}) {
    const std::string csv = FormatSummaryCsv(summary, table);
    // A table without rows (no worn fixture, details that name no line) is its header alone.
    if (csv.find("\r\n") + 2 != csv.size())
      CheckCsv(csv);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fields fields(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<SelfTestRun> runs{Run(fields)};
  const std::vector<FlashRecord> flashes{Flash(fields)};
  CheckTable(FormatRunsTable(runs));
  CheckTable(FormatFlashesTable(flashes));
  CheckJson(FormatRunsListingJson(runs, 0));
  CheckJson(FormatFlashesListingJson(flashes, std::nullopt));
  CheckCsv(FormatRunsCsv(runs));
  CheckCsv(FormatFlashesCsv(flashes));
  CheckJUnit(FormatRunsJUnit(runs));
  CheckSummary(runs.front());
  return 0;
}
