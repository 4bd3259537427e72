/*
 * Turns board states, test runs and flashes into JSON objects whose keys keep the order they are
 * added in, and streams the document of test runs. TestReportJson leaves a run's steps as an empty
 * array; WriteRunJson splits the run's text at that array and writes the journal's steps into the
 * gap one at a time, so they are never all held as one text. The pieces pass through one
 * BlockWriter, which remembers a refusal, so most puts go unchecked and the last flush decides.
 */
#include "cli/reports.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>

#include "base/hex_text.h"
#include "base/iso_time.h"
#include "base/json_text.h"
#include "base/sha256.h"
#include "cli/platform.h"
#include "device/version_word.h"
#include "report/board_records.h"

namespace {

using json = nlohmann::ordered_json;

// Where a run's steps stand in its object, as JsonText writes it: the array is filled there.
constexpr std::string_view kStepsMark = "\"steps\": []";
// The indentation of a run's object in the document, and of a step in the run's array.
constexpr std::size_t kRunIndent = 2;
// Fits a kJsonIndent of 2: the run's keys then stand at 4 blanks and the array's elements at 6.
// These must change together.
constexpr std::size_t kStepIndent = 6;
// Pieces go to the sink in blocks of about this size rather than a step at a time.
constexpr std::size_t kWriteBlock = 64 * 1024;

// JSON text moved right by `indent` blanks, as if written that deep inside a document. Strings
// in JSON text hold no raw line feed, so every one starts a line.
std::string Indented(std::string_view text, std::size_t indent) {
  // The text must not end in a line feed, or the result would end in a stray pad.
  const std::string pad(indent, ' ');
  std::string out = pad;
  for (const char c : text) {
    out += c;
    if (c == '\n')
      out += pad;
  }
  return out;
}

// Gathers pieces into blocks for a sink; remembers the first refusal.
class BlockWriter {
 public:
  explicit BlockWriter(const TextSink& sink) : sink_(sink) {}
  bool put(std::string_view text) {
    block_ += text;
    // True for a short block means only that the text was gathered; a refusal shows when a block
    // fills or at the final flush.
    return block_.size() < kWriteBlock || flush();
  }
  bool flush() {
    // After a refusal the sink is not called again, but the block is still cleared so that it
    // cannot grow without limit.
    if (ok_ && !block_.empty())
      ok_ = sink_(block_);
    block_.clear();
    return ok_;
  }

 private:
  // Held by reference: the sink must outlive the writer.
  const TextSink& sink_;
  std::string block_;
  bool ok_ = true;
};

// One run's object with its steps read back from the journal into the array.
CliResult<> WriteRunJson(const TestReport& report, BlockWriter& out) {
  const std::string object = Indented(JsonText(TestReportJson(report), kJsonIndent), kRunIndent);
  // Quotes inside a JSON string are escaped, so a station or board text cannot be mistaken for the
  // mark.
  const std::size_t mark = object.find(kStepsMark);
  if (report.steps.size() == 0 || mark == std::string::npos) {
    out.put(object);
    return {};
  }
  // The mark is 11 characters long: found at 100, it gives a head of 110 characters ending in '[',
  // and the tail starts at 111, after the ']'.
  const std::size_t open = mark + kStepsMark.size() - 1;  // just after the '['
  out.put(std::string_view(object).substr(0, open));
  bool first = true;
  const bool read = report.steps.for_each([&](const StepRecord& step) {
    // The separator goes before each step, so no comma follows the last one.
    out.put(first ? "\n" : ",\n");
    first = false;
    return out.put(Indented(JsonText(StepJson(step), kJsonIndent), kStepIndent));
  });
  // Reading that stops with no journal error is put down to the sink's refusal, which the final
  // flush reports.
  if (!read && !report.steps.error().empty())
    return Failure{ExitCode::Usage, report.steps.error()};
  out.put("\n");
  // 6 - 2 = 4 blanks set the closing bracket one level left of the steps.
  out.put(std::string(kStepIndent - kRunIndent, ' '));
  out.put("]");
  out.put(std::string_view(object).substr(mark + kStepsMark.size()));
  return {};
}

// A text the report may lack: null when empty.
json OptionalText(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

// Tests whether there is a value, not the value itself: a version of 0 is still written as text.
// OptionalHex does the same.
json OptionalVersion(const std::optional<std::uint32_t>& version) {
  return version ? json(PlainVersionText(*version)) : json(nullptr);
}

json OptionalHex(const std::optional<std::uint32_t>& value) {
  return value ? json(Hex32(*value)) : json(nullptr);
}

json Images(const std::optional<std::uint32_t>& inputs1,
            const std::optional<std::uint32_t>& inputs2) {
  // A port without a reading is left out, so a step with neither gives {} rather than null.
  json images = json::object();
  if (inputs1)
    images["inputs1"] = Hex32(*inputs1);
  if (inputs2)
    images["inputs2"] = Hex32(*inputs2);
  return images;
}

}  // namespace

json BoardJson(const BoardStatus& status) {
  return {
      {"path", status.path},
      {"firmware",
       status.firmware ? json(std::string(ReportWord(*status.firmware))) : json(nullptr)},
      {"app_version", OptionalVersion(status.app_version)},
      {"boot_version", OptionalVersion(status.boot_version)},
      {"serial", status.serial.empty() ? json(nullptr) : json(status.serial)},
  };
}

json StatusJson(const BoardStatus& status) {
  json object = BoardJson(status);
  object["state"] = OptionalHex(status.state);
  // Worked out from the state word, so state and mode are null together.
  object["mode"] = status.state ? json(InTestMode(*status.state) ? "test" : "work") : json(nullptr);
  object["outputs"] = OptionalHex(status.outputs);
  object["inputs1"] = OptionalHex(status.inputs1);
  object["inputs2"] = OptionalHex(status.inputs2);
  return object;
}

// The output and input texts are looked up from n, not taken from the record.
json StepJson(const StepRecord& step) {
  return {
      {"repetition", step.repetition},
      {"n", step.n},
      {"output", PlanOutputText(step.n)},
      {"input", PlanInputText(step.n)},
      {"result", ToText(step.passed ? StepVerdict::Pass : StepVerdict::Fail)},
      {"rest", Images(step.rest1, step.rest2)},
      {"active", Images(step.active1, step.active2)},
  };
}

void AddOrigin(json& object, const RecordOrigin& origin) {
  object["station"] = OptionalText(origin.station);
  object["operator"] = origin.operator_name ? json(*origin.operator_name) : json(nullptr);
  object["slot"] = origin.slot ? json(*origin.slot) : json(nullptr);
  object["attempt"] = origin.attempt ? json(*origin.attempt) : json(nullptr);
}

json TestReportJson(const TestReport& report) {
  json object = {
      {"board", BoardJson(report.board)},
      {"dut_id", OptionalText(report.dut_id)},
  };
  AddOrigin(object, report.origin);
  // The empty steps array has to stay: WriteRunJson looks for its text, and without it would write
  // the run with no steps.
  object.update(json{
      {"started", FormatIsoTime(report.started)},
      {"finished", FormatIsoTime(report.finished)},
      {"settle_ms", report.settle_ms},
      {"coverage", ToText(report.coverage)},
      {"repetitions", report.repetitions},
      {"result", ToText(report.outcome)},
      {"steps", json::array()},
  });
  json diagnosis = json::array();
  for (const Finding& finding : report.diagnosis)
    diagnosis.push_back(FindingJson(finding));
  object["diagnosis"] = std::move(diagnosis);
  // A run can have both a failure and a stop request; the failure's message wins. A run that
  // reached its end has no error key.
  if (report.failure)
    object["error"] = report.failure->message;
  else if (report.interrupted)
    object["error"] = "interrupted";
  return object;
}

// Blocks already sent cannot be taken back when a later journal fails, so the caller has to throw
// the partial document away, as ReplaceFileStreamed does.
CliResult<> WriteTestReportsJson(std::span<const TestReport> reports, const TextSink& write) {
  BlockWriter out(write);
  out.put(reports.empty() ? "[]" : "[\n");
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i != 0)
      out.put(",\n");
    if (auto written = WriteRunJson(reports[i], out); !written)
      return written;
  }
  out.put(reports.empty() ? "\n" : "\n]\n");
  // Sends the last short block and also answers for every earlier put whose result was not looked
  // at.
  if (!out.flush())
    return Failure{ExitCode::Usage, "the document was not taken whole"};
  return {};
}

// A stop is told by the failure's code, not by a flag as in a test run, so an aborted flash has an
// error message too.
FlashResult FlashResultOf(const FlashReport& report) {
  if (!report.failure)
    return FlashResult::Verified;
  return report.failure->code == ExitCode::Interrupted ? FlashResult::Aborted : FlashResult::Failed;
}

json FlashReportJson(const FlashReport& report, const FlashSettings& settings) {
  json object = {
      {"path", OptionalText(report.path)},
      {"serial", OptionalText(report.serial)},
      {"dut_id", OptionalText(report.dut_id)},
  };
  AddOrigin(object, report.origin);
  // The hash is of the image in the settings, not of anything read back from the board. The
  // duration loses its fraction: 1999.9 ms is written as 1999.
  object.update(json{
      {"expected_version", PlainVersionText(settings.expected_version)},
      {"version_before", OptionalVersion(report.version_before)},
      {"found_version", OptionalVersion(report.found_version)},
      {"image_sha256", Sha256Hex(settings.image)},
      {"result", ToText(FlashResultOf(report))},
      {"duration_ms",
       std::chrono::duration_cast<std::chrono::milliseconds>(report.duration).count()},
  });
  if (report.failure)
    object["error"] = report.failure->message;
  return object;
}
