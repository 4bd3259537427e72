/*
 * Renders run and flash records as aligned tables, JSON and CSV, and runs also as JUnit XML.
 * Records are written in the order given, and each format returns its whole text as one string.
 * Small shared helpers decide how a missing value looks: a dash in tables, null in JSON, an empty
 * field in CSV. For JUnit, a run is split into one suite per repetition; the suites are built as
 * nodes in one XmlWriter and printed only once all of them are in place.
 */
#include "history_format.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>
#include <vector>

#include "iso_time.h"

namespace {

using nlohmann::json;

constexpr std::string_view kSimulated = "simulated";
constexpr std::string_view kOnBoard = "board";
constexpr std::string_view kCsvLineEnd = "\r\n";
constexpr std::string_view kNone = "-";
constexpr int kJsonIndent = 2;
constexpr std::size_t kShortHash = 12;

std::string_view Mode(bool simulated) {
  return simulated ? kSimulated : kOnBoard;
}

// "2026-01-31 09:15:02": the table's time, to the second.
std::string TableTime(HistoryTime time) {
  std::string text = FormatIsoTime(time);
  // Relies on FormatIsoTime putting the separator of date and time at index 10. The 19 characters
  // kept end with the seconds, so whatever follows them is dropped.
  text[10] = ' ';
  return text.substr(0, 19);
}

// Eight upper-case digits padded with zeros: 255 becomes 0x000000FF. Those ten characters and the
// terminator fit the buffer for every 32-bit value.
std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// Only the Fail verdict counts here; steps with any other verdict still count in the totals that
// callers print beside this number.
std::size_t FailedSteps(const SelfTestRun& run) {
  return static_cast<std::size_t>(std::count_if(
      run.steps.begin(), run.steps.end(), [](auto& s) { return s.result == StepVerdict::Fail; }));
}

// Columns as wide as their widest cell, counted in characters rather than bytes.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  std::string text() const {
    // The header, stored as the first row, fixes the number of columns. A row with more cells than
    // the header would index past the end of widths, so a column added to a table needs its
    // heading too.
    std::vector<std::size_t> widths(rows_.front().size(), 0);
    for (const auto& row : rows_) {
      for (std::size_t i = 0; i < row.size(); ++i)
        widths[i] = std::max(widths[i], Width(row[i]));
    }
    std::string out;
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        // Padding fills the cell to its column's width plus a gap of two: a cell of 4 characters
        // in a column of 9 gets 7 spaces. The last cell gets none.
        if (i + 1 < row.size())
          line.append(widths[i] - Width(row[i]) + 2, ' ');
      }
      // An empty last cell, such as the mode of a run on the board, leaves the padding of the cell
      // before it at the line's end. For a line of spaces alone the search gives npos, and npos +
      // 1 is 0, so the whole line is erased.
      line.erase(line.find_last_not_of(' ') + 1);
      out += line;
      out += '\n';
    }
    return out;
  }

 private:
  static std::size_t Width(std::string_view text) {
    // In UTF-8 every byte of a character after its first has the form 10xxxxxx, so counting the
    // other bytes counts characters: "ОШИБКА" is 12 bytes but 6 wide. Padding by bytes would shift
    // the columns after such a cell.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  }
  std::vector<std::vector<std::string>> rows_;
};

json Optional(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}
json Optional(const std::optional<std::uint32_t>& value) {
  return value ? json(*value) : json(nullptr);
}

json Details(const std::string& text) {
  json parsed = json::parse(text, nullptr, false);
  return parsed.is_discarded() ? json(text) : parsed;
}

json RunJson(const SelfTestRun& run) {
  // Made an array from the start so that a run without steps writes an empty list rather than
  // null; the findings below do the same.
  json steps = json::array();
  for (const TestStepRecord& step : run.steps)
    steps.push_back({{"repetition", step.repetition},
                     {"n", step.n},
                     {"output", step.output},
                     {"input", step.input},
                     {"result", ToText(step.result)},
                     {"rest_image1", Optional(step.rest_image1)},
                     {"rest_image2", Optional(step.rest_image2)},
                     {"active_image1", Optional(step.active_image1)},
                     {"active_image2", Optional(step.active_image2)}});
  json findings = json::array();
  for (const FindingRecord& finding : run.findings)
    findings.push_back({{"kind", finding.kind},
                        {"text", finding.text},
                        {"details", Details(finding.details_json)}});
  // A braced list made up of pairs that start with a string becomes a JSON object. The json type
  // keeps members sorted by key, so the output is alphabetical whatever the order here.
  return {{"id", run.id},
          {"station", run.station},
          {"program_version", run.program_version},
          {"board_path", run.board_path},
          {"firmware", ToText(run.firmware)},
          {"app_version", run.app_version},
          {"boot_version", Optional(run.boot_version)},
          {"usb_serial", Optional(run.usb_serial)},
          {"dut_id", Optional(run.dut_id)},
          {"simulated", run.simulated},
          {"started", FormatIsoTime(run.started)},
          {"finished", FormatIsoTime(run.finished)},
          {"settle_ms", run.settle_ms},
          {"result", ToText(run.result)},
          {"note", Optional(run.note)},
          {"steps", std::move(steps)},
          {"findings", std::move(findings)}};
}

json FlashJson(const FlashRecord& flash) {
  return {{"id", flash.id},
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
          {"found_version", Optional(flash.found_version)},
          {"result", ToText(flash.result)},
          {"duration_ms", flash.duration_ms},
          {"message", flash.message}};
}

// Text that is not valid UTF-8 is written with replacement characters rather than refused.
std::string Dump(const json& value) {
  return value.dump(kJsonIndent, ' ', false, json::error_handler_t::replace) + "\n";
}

// The fields are views, often of strings made within the call itself. Those strings live only
// until the calling statement ends, so the text is appended at once and no view may be kept.
void CsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view field : fields) {
    // The comma goes before every field but the first, so empty fields still hold their place and
    // the columns stay aligned with the header.
    if (!first)
      out += ',';
    out += CsvField(field);
    first = false;
  }
  out += kCsvLineEnd;
}

std::string OrEmpty(const std::optional<std::string>& text) {
  return text.value_or("");
}
// An image shows in hex here, 15 as 0x0000000F, while the JSON output gives the plain number. A
// missing image is empty and so stays distinct from an image of zero, 0x00000000.
std::string OrEmpty(const std::optional<std::uint32_t>& value) {
  return value ? Hex32(*value) : "";
}

// The JUnit document under construction: its nodes and the copies of their texts live in the
// document's own memory, so a text handed in may go right after the call.
class XmlWriter {
 public:
  using Node = rapidxml::xml_node<>;

  Node* document() { return &doc_; }
  Node* append(Node* parent, const char* name, std::string_view text = {}) {
    // Only the text is copied: the node keeps the name pointer as given, so name must outlive the
    // document, as string literals do.
    Node* node = doc_.allocate_node(rapidxml::node_element, name);
    // With empty text the node gets no value and, if it has no children either, prints as a
    // self-closed element.
    if (!text.empty()) {
      const std::string_view kept = copy(text);
      node->value(kept.data(), kept.size());
    }
    parent->append_node(node);
    return node;
  }
  Node* append_declaration() {
    Node* node = doc_.allocate_node(rapidxml::node_declaration);
    doc_.append_node(node);
    return node;
  }
  void attribute(Node* node, const char* name, std::string_view value) {
    const std::string_view kept = copy(value);
    // The name length of 0 makes rapidxml measure the name itself. An empty value also passes
    // length 0 and is measured the same way, which works because copy ends its text with a zero
    // byte.
    node->append_attribute(doc_.allocate_attribute(name, kept.data(), 0, kept.size()));
  }
  void attribute(Node* node, const char* name, int value) {
    attribute(node, name, std::to_string(value));
  }
  std::string text() {
    std::string out;
    // Printing is where &, < and > become entity references, so texts must be handed in unescaped
    // or they would be escaped twice.
    rapidxml::print(std::back_inserter(out), doc_);
    return out;
  }

 private:
  // Characters below 0x20 other than tab, line feed and carriage return cannot stand in XML 1.0
  // at all (not even as references): they are written as U+FFFD. The copy lives in the document.
  std::string_view copy(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
        kept += "\xEF\xBF\xBD";
      else
        kept += c;
    }
    // The extra byte copies the terminator, while the returned view leaves it out. No zero byte
    // can stand inside the text, since the loop has replaced it like the other control characters.
    return {doc_.allocate_string(kept.c_str(), kept.size() + 1), kept.size()};
  }

  rapidxml::xml_document<> doc_;
};

void Property(XmlWriter& xml, XmlWriter::Node* properties, const char* name,
              std::string_view value) {
  XmlWriter::Node* property = xml.append(properties, "property");
  xml.attribute(property, "name", name);
  xml.attribute(property, "value", value);
}

// Lists only the images that were recorded. With a first rest image of 1 and a second active image
// of 32 it gives "rest group 1 0x00000001, active group 2 0x00000020"; with none it is empty, and
// the failure element then has no body.
std::string StepImages(const TestStepRecord& step) {
  std::string text;
  const auto add = [&](const char* name, const std::optional<std::uint32_t>& image) {
    if (!image)
      return;
    text += text.empty() ? "" : ", ";
    text += name;
    text += ' ';
    text += Hex32(*image);
  };
  add("rest group 1", step.rest_image1);
  add("rest group 2", step.rest_image2);
  add("active group 1", step.active_image1);
  add("active group 2", step.active_image2);
  return text;
}

// A finish before the start counts as zero instead of a negative time. One and a half seconds
// gives "1.500".
std::string Seconds(std::chrono::nanoseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                std::chrono::duration<double>(std::max(span, std::chrono::nanoseconds(0))).count());
  return text;
}

}  // namespace

// Text is quoted only if it holds a comma, a quote or a line break, and inner quotes are doubled:
// a"b becomes "a""b". Other text, the empty one included, passes unchanged.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string FormatRunsTable(std::span<const SelfTestRun> runs) {
  Table table(
      {"ID", "STARTED (UTC)", "DUT", "RESULT", "FAILED", "FIRMWARE", "VERSION", "STATION", "MODE"});
  // FAILED shows failed steps over all recorded steps, such as 2/48. The mode stays blank for a
  // run on the board, so simulated runs stand out.
  for (const SelfTestRun& run : runs)
    table.add({std::to_string(run.id), TableTime(run.started),
               run.dut_id.value_or(std::string(kNone)), std::string(ToText(run.result)),
               std::to_string(FailedSteps(run)) + "/" + std::to_string(run.steps.size()),
               std::string(ToText(run.firmware)), run.app_version, run.station,
               run.simulated ? std::string(kSimulated) : ""});
  return table.text();
}

std::string FormatFlashesTable(std::span<const FlashRecord> flashes) {
  Table table({"ID", "STARTED (UTC)", "DUT", "SERIAL", "RESULT", "EXPECTED", "FOUND", "SIZE",
               "SHA-256", "MS", "STATION", "MODE"});
  // The hash is cut to its first 12 characters to keep the table narrow; a shorter one is shown
  // whole.
  for (const FlashRecord& flash : flashes)
    table.add({std::to_string(flash.id), TableTime(flash.started),
               flash.dut_id.value_or(std::string(kNone)), flash.serial.value_or(std::string(kNone)),
               std::string(ToText(flash.result)), flash.expected_version,
               flash.found_version.value_or(std::string(kNone)), std::to_string(flash.image_size),
               flash.image_sha256.substr(0, kShortHash), std::to_string(flash.duration_ms),
               flash.station, flash.simulated ? std::string(kSimulated) : ""});
  return table.text();
}

std::string FormatRunsJson(std::span<const SelfTestRun> runs) {
  json list = json::array();
  for (const SelfTestRun& run : runs)
    list.push_back(RunJson(run));
  return Dump(list);
}

std::string FormatFlashesJson(std::span<const FlashRecord> flashes) {
  json list = json::array();
  for (const FlashRecord& flash : flashes)
    list.push_back(FlashJson(flash));
  return Dump(list);
}

std::string FormatRunsCsv(std::span<const SelfTestRun> runs) {
  std::string out;
  // Only position ties these names to the values below, so a column must be added, moved or
  // removed at the same place in both lists.
  CsvRow(out, {"id", "started", "finished", "station", "program_version", "board_path", "firmware",
               "app_version", "boot_version", "usb_serial", "dut_id", "mode", "settle_ms", "result",
               "steps", "failed_steps", "findings", "note"});
  for (const SelfTestRun& run : runs)
    CsvRow(out,
           {std::to_string(run.id), FormatIsoTime(run.started), FormatIsoTime(run.finished),
            run.station, run.program_version, run.board_path, ToText(run.firmware), run.app_version,
            OrEmpty(run.boot_version), OrEmpty(run.usb_serial), OrEmpty(run.dut_id),
            Mode(run.simulated), std::to_string(run.settle_ms), ToText(run.result),
            std::to_string(run.steps.size()), std::to_string(FailedSteps(run)),
            std::to_string(run.findings.size()), OrEmpty(run.note)});
  return out;
}

std::string FormatStepsCsv(std::span<const SelfTestRun> runs) {
  std::string out;
  CsvRow(out, {"run_id", "dut_id", "mode", "repetition", "n", "output", "input", "result",
               "rest_image1", "rest_image2", "active_image1", "active_image2"});
  // The run's number, unit and mode are repeated on each step's row, so run_id can be matched with
  // id in the runs' CSV. A run without steps adds no row.
  for (const SelfTestRun& run : runs) {
    for (const TestStepRecord& step : run.steps)
      CsvRow(out, {std::to_string(run.id), OrEmpty(run.dut_id), Mode(run.simulated),
                   std::to_string(step.repetition), std::to_string(step.n), step.output, step.input,
                   ToText(step.result), OrEmpty(step.rest_image1), OrEmpty(step.rest_image2),
                   OrEmpty(step.active_image1), OrEmpty(step.active_image2)});
  }
  return out;
}

std::string FormatFlashesCsv(std::span<const FlashRecord> flashes) {
  std::string out;
  CsvRow(out, {"id", "started", "finished", "station", "program_version", "board_path", "serial",
               "dut_id", "mode", "image_size", "image_sha256", "expected_version", "found_version",
               "result", "duration_ms", "message"});
  // Unlike the table, this writes the hash in full and names the mode in both cases.
  for (const FlashRecord& flash : flashes)
    CsvRow(out,
           {std::to_string(flash.id), FormatIsoTime(flash.started), FormatIsoTime(flash.finished),
            flash.station, flash.program_version, flash.board_path, OrEmpty(flash.serial),
            OrEmpty(flash.dut_id), Mode(flash.simulated), std::to_string(flash.image_size),
            flash.image_sha256, flash.expected_version, OrEmpty(flash.found_version),
            ToText(flash.result), std::to_string(flash.duration_ms), flash.message});
  return out;
}

namespace {

// The findings that name step n among their steps (details_json carries "steps").
std::string FindingsOfStep(const SelfTestRun& run, int n) {
  std::string text;
  for (const FindingRecord& finding : run.findings) {
    const auto details = nlohmann::json::parse(finding.details_json, nullptr, false);
    // The lookup for "steps" is false for arrays and scalars as well, so the indexing after it
    // only reaches objects that have the member.
    if (details.is_discarded() || !details.contains("steps") || !details["steps"].is_array())
      continue;
    for (const auto& step : details["steps"]) {
      if (step.is_number_integer() && step.get<int>() == n) {
        text += "; " + finding.kind + ": " + finding.text;
        // A finding that lists the same step twice is still added once.
        break;
      }
    }
  }
  return text;
}

// One suite: the steps of one repetition of one run, as the usual JUnit schema has it
// (properties, test cases, system-out, system-err).
void AppendSuite(XmlWriter& xml, XmlWriter::Node* suites, const SelfTestRun& run, int repetition,
                 int repetitions, int id) {
  const bool last = repetition == repetitions;
  // An abort belongs to the run, not to a repetition, so only the last suite reports it: of three
  // suites the first two have no error and the third has one.
  const bool aborted = run.result == RunResult::Aborted && last;
  XmlWriter::Node* suite = xml.append(suites, "testsuite");
  // For unit U7 on path P1, the second of several repetitions of a simulated run is named "tv7r45
  // self-test U7 P1 #2 (simulated)". The number is left out when there is just one repetition.
  std::string name = "tv7r45 self-test";
  if (run.dut_id)
    name += " " + *run.dut_id;
  name += " " + run.board_path;
  if (repetitions > 1)
    name += " #" + std::to_string(repetition);
  if (run.simulated)
    name += " (" + std::string(kSimulated) + ")";
  int tests = 0, failures = 0;
  for (const TestStepRecord& step : run.steps) {
    if (step.repetition == repetition) {
      ++tests;
      failures += step.result == StepVerdict::Fail ? 1 : 0;
    }
  }
  xml.attribute(suite, "name", name);
  xml.attribute(suite, "timestamp", FormatIsoTime(run.started).substr(0, 19));
  xml.attribute(suite, "hostname", run.station.empty() ? "localhost" : run.station);
  xml.attribute(suite, "package", "tv7r45");
  xml.attribute(suite, "id", id);
  // The extra test is the "run completed" case appended below for an aborted run. The two must
  // change together, or the count would disagree with the cases in the suite.
  xml.attribute(suite, "tests", tests + (aborted ? 1 : 0));
  xml.attribute(suite, "failures", failures);
  xml.attribute(suite, "errors", aborted ? 1 : 0);
  xml.attribute(suite, "time", Seconds(run.finished - run.started));

  XmlWriter::Node* properties = xml.append(suite, "properties");
  Property(xml, properties, "result", ToText(run.result));
  Property(xml, properties, "simulated", run.simulated ? "true" : "false");
  Property(xml, properties, "dut_id", OrEmpty(run.dut_id));
  Property(xml, properties, "board_path", run.board_path);
  Property(xml, properties, "firmware", ToText(run.firmware));
  Property(xml, properties, "app_version", run.app_version);
  Property(xml, properties, "boot_version", OrEmpty(run.boot_version));
  Property(xml, properties, "usb_serial", OrEmpty(run.usb_serial));
  Property(xml, properties, "program_version", run.program_version);
  Property(xml, properties, "settle_ms", std::to_string(run.settle_ms));
  Property(xml, properties, "repetition", std::to_string(repetition));
  Property(xml, properties, "note", OrEmpty(run.note));

  for (const TestStepRecord& step : run.steps) {
    if (step.repetition != repetition)
      continue;
    char step_name[32];
    // Two digits keep the names of steps up to 99 in numeric order when sorted as text: step 7 is
    // "step 07".
    std::snprintf(step_name, sizeof step_name, "step %02d", step.n);
    const std::string case_name = std::string(step_name) + ": " + step.output + " -> " + step.input;
    XmlWriter::Node* test = xml.append(suite, "testcase");
    xml.attribute(test, "name", case_name);
    xml.attribute(test, "classname", "tv7r45.self_test");
    xml.attribute(test, "time", "0");
    // A case with any other verdict gets no child element, which JUnit readers take as passed.
    if (step.result == StepVerdict::Fail) {
      XmlWriter::Node* failure = xml.append(test, "failure", StepImages(step));
      // For step 3 expecting IN1, with a finding of kind K and text T that names it, this reads
      // "step 3: ОШИБКА; expected IN1; K: T".
      const std::string message = "step " + std::to_string(step.n) + ": ОШИБКА; expected " +
                                  step.input + FindingsOfStep(run, step.n);
      xml.attribute(failure, "message", message);
      xml.attribute(failure, "type", "ОШИБКА");
    }
  }
  // The abort is an error and not a failure, so it stays apart from steps that gave a wrong
  // result. The run's note, if there is one, becomes the body of the element.
  if (aborted) {
    XmlWriter::Node* test = xml.append(suite, "testcase");
    xml.attribute(test, "name", "run completed");
    xml.attribute(test, "classname", "tv7r45.self_test");
    xml.attribute(test, "time", "0");
    XmlWriter::Node* error = xml.append(test, "error", OrEmpty(run.note));
    xml.attribute(error, "message", "the run was aborted before its end");
    xml.attribute(error, "type", "aborted");
  }
  std::string findings;
  // Findings are kept per run with no repetition of their own, so they are listed once, in the
  // last suite, instead of being repeated in each.
  if (last) {
    for (const FindingRecord& finding : run.findings)
      findings += finding.kind + ": " + finding.text + "\n";
  }
  xml.append(suite, "system-out", findings);
  xml.append(suite, "system-err");
}

}  // namespace

std::string FormatRunsJUnit(std::span<const SelfTestRun> runs) {
  XmlWriter xml;
  // The declaration is appended before the root element because nodes print in the order they were
  // appended, and XML allows it only at the very start.
  XmlWriter::Node* declaration = xml.append_declaration();
  xml.attribute(declaration, "version", "1.0");
  xml.attribute(declaration, "encoding", "UTF-8");
  XmlWriter::Node* suites = xml.append(xml.document(), "testsuites");
  int id = 0;
  for (const SelfTestRun& run : runs) {
    // Starting at 1 gives a run without steps one suite too, so an abort before the first step is
    // still reported. Steps of repetitions 1, 1, 2 and 2 give two suites.
    int repetitions = 1;
    for (const TestStepRecord& step : run.steps)
      repetitions = std::max(repetitions, step.repetition);
    // The suite id runs on across runs: a run of two repetitions followed by a run of one gets 0,
    // 1 and 2.
    for (int repetition = 1; repetition <= repetitions; ++repetition)
      AppendSuite(xml, suites, run, repetition, repetitions, id++);
  }
  return xml.text();
}

std::string FormatRunJUnit(const SelfTestRun& run) {
  // The span refers to the caller's record without copying it, and the result has the same root
  // element as a longer list.
  return FormatRunsJUnit(std::span(&run, 1));
}
