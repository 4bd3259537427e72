#include "report/junit_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_print.hpp>

#include "base/iso_time.h"
#include "base/text_escape.h"
#include "history/details_depth.h"
#include "report/listing_fields.h"

namespace {

using listing_fields::kSimulated;
using listing_fields::OrEmpty;

// The root element's tags as rapidxml prints them around its suites.
constexpr std::string_view kSuitesOpen = "<testsuites>\n";
constexpr std::string_view kSuitesClose = "</testsuites>";

// The JUnit document under construction: its nodes and the copies of their texts live in the
// document's own memory, so a text handed in may go right after the call.
class XmlWriter {
 public:
  using Node = rapidxml::xml_node<>;

  Node* document() { return &doc_; }
  Node* append(Node* parent, const char* name, std::string_view text = {}) {
    Node* node = doc_.allocate_node(rapidxml::node_element, name);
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
    node->append_attribute(doc_.allocate_attribute(name, kept.data(), 0, kept.size()));
  }
  void attribute(Node* node, const char* name, int value) {
    attribute(node, name, std::to_string(value));
  }
  std::string text() {
    std::string out;
    rapidxml::print(std::back_inserter(out), doc_);
    return out;
  }

 private:
  // Outside text as XML can hold it; rapidxml's printer escapes the markup. The copy lives in the
  // document.
  std::string_view copy(std::string_view text) {
    const std::string kept = XmlText(text);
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

std::string Seconds(std::chrono::nanoseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                std::chrono::duration<double>(std::max(span, std::chrono::nanoseconds(0))).count());
  return text;
}

// The findings that name step n among their steps (details_json carries "steps").
std::string FindingsOfStep(const SelfTestRun& run, int n) {
  std::string text;
  for (const FindingRecord& finding : run.findings) {
    if (JsonNestingDepth(finding.details_json) > kDetailsMaxDepth)
      continue;
    const auto details = nlohmann::json::parse(finding.details_json, nullptr, false);
    if (details.is_discarded() || !details.contains("steps") || !details["steps"].is_array())
      continue;
    for (const auto& step : details["steps"]) {
      if (step.is_number_integer() && step.get<int>() == n) {
        text += "; " + finding.kind + ": " + finding.text;
        break;
      }
    }
  }
  return text;
}

// Why a run has no verdict of its steps, for its error case.
std::string_view RunEndText(RunResult result) {
  switch (result) {
    case RunResult::WrongFirmware:
      return "the unit runs another firmware version and was not tested";
    case RunResult::NotFlashed:
      return "the unit could not be flashed and was not tested";
    case RunResult::Removed:
      return "the board was removed before the run's end";
    case RunResult::Lost:
      return "the board stopped answering before the run's end";
    case RunResult::Pass:
    case RunResult::Fail:
    case RunResult::Aborted:
      break;
  }
  return "the run was aborted before its end";
}

// One suite: the steps of one repetition of one run, as the usual JUnit schema has it
// (properties, test cases, system-out, system-err).
void AppendSuite(XmlWriter& xml, XmlWriter::Node* suites, const SelfTestRun& run, int repetition,
                 int repetitions, int id) {
  const bool last = repetition == repetitions;
  // A run cut short, or a unit judged without its test, ends in an error case that says which.
  const bool aborted = !RanToVerdict(run.result) && !run.unknown_result && last;
  // A stored result or coverage this program does not know is no pass: its case is an error
  // that names the word.
  const std::string unknown_word = !last                  ? std::string()
                                   : run.unknown_result   ? "result \"" + *run.unknown_result
                                   : run.unknown_coverage ? "coverage \"" + *run.unknown_coverage
                                                          : std::string();
  const bool unknown_result = !unknown_word.empty();
  XmlWriter::Node* suite = xml.append(suites, "testsuite");
  std::string name = "tv7r45 self-test";
  if (run.dut_id)
    name += " " + *run.dut_id;
  name += " " + run.board_path;
  if (repetitions > 1)
    name += " #" + std::to_string(repetition);
  if (run.simulated)
    name += " (" + std::string(kSimulated) + ")";
  int tests = 0, failures = 0, errors = 0;
  for (const TestStepRecord& step : run.steps) {
    if (step.repetition == repetition) {
      ++tests;
      failures += KnownFailure(step) ? 1 : 0;
      errors += step.unknown_result ? 1 : 0;
    }
  }
  if (aborted || unknown_result) {
    ++tests;
    ++errors;
  }
  xml.attribute(suite, "name", name);
  xml.attribute(suite, "timestamp", FormatIsoTime(run.started).substr(0, 19));
  xml.attribute(suite, "hostname", run.station.empty() ? "localhost" : run.station);
  xml.attribute(suite, "package", "tv7r45");
  xml.attribute(suite, "id", id);
  xml.attribute(suite, "tests", tests);
  xml.attribute(suite, "failures", failures);
  xml.attribute(suite, "errors", errors);
  xml.attribute(suite, "time", Seconds(run.finished - run.started));

  XmlWriter::Node* properties = xml.append(suite, "properties");
  Property(xml, properties, "result", ResultText(run));
  // What the run covered: a CI server that reads a pass must tell one step from the whole plan.
  Property(xml, properties, "coverage", CoverageText(run));
  Property(xml, properties, "repetitions", std::to_string(run.repetitions));
  Property(xml, properties, "simulated", run.simulated ? "true" : "false");
  Property(xml, properties, "dut_id", OrEmpty(run.dut_id));
  Property(xml, properties, "board_path", run.board_path);
  Property(xml, properties, "firmware", FirmwareText(run));
  Property(xml, properties, "app_version", run.app_version);
  Property(xml, properties, "boot_version", OrEmpty(run.boot_version));
  Property(xml, properties, "usb_serial", OrEmpty(run.usb_serial));
  Property(xml, properties, "program_version", run.program_version);
  Property(xml, properties, "settle_ms", std::to_string(run.settle_ms));
  Property(xml, properties, "repetition", std::to_string(repetition));
  Property(xml, properties, "note", OrEmpty(run.note));
  // Where and by whom, for a line's reader that groups suites by fixture or operator.
  Property(xml, properties, "station", run.station);
  Property(xml, properties, "operator", OrEmpty(run.operator_name));
  Property(xml, properties, "slot", OrEmpty(run.slot));
  Property(xml, properties, "attempt", OrEmpty(run.attempt));

  for (const TestStepRecord& step : run.steps) {
    if (step.repetition != repetition)
      continue;
    char step_name[32];
    std::snprintf(step_name, sizeof step_name, "step %02d", step.n);
    const std::string case_name = std::string(step_name) + ": " + step.output + " -> " + step.input;
    XmlWriter::Node* test = xml.append(suite, "testcase");
    xml.attribute(test, "name", case_name);
    xml.attribute(test, "classname", "tv7r45.self_test");
    xml.attribute(test, "time", "0");
    if (step.unknown_result) {
      XmlWriter::Node* error = xml.append(test, "error", StepImages(step));
      xml.attribute(error, "message",
                    "step " + std::to_string(step.n) + ": the stored verdict \"" +
                        *step.unknown_result + "\" is not one this program knows");
      xml.attribute(error, "type", "unknown verdict");
    } else if (step.result == StepVerdict::Fail) {
      XmlWriter::Node* failure = xml.append(test, "failure", StepImages(step));
      const std::string message = "step " + std::to_string(step.n) + ": ОШИБКА; expected " +
                                  step.input + FindingsOfStep(run, step.n);
      xml.attribute(failure, "message", message);
      xml.attribute(failure, "type", "ОШИБКА");
    }
  }
  if (aborted) {
    XmlWriter::Node* test = xml.append(suite, "testcase");
    xml.attribute(test, "name", "run completed");
    xml.attribute(test, "classname", "tv7r45.self_test");
    xml.attribute(test, "time", "0");
    XmlWriter::Node* error = xml.append(test, "error", OrEmpty(run.note));
    xml.attribute(error, "message", std::string(RunEndText(run.result)));
    xml.attribute(error, "type", std::string(ToText(run.result)));
  }
  if (unknown_result) {
    XmlWriter::Node* test = xml.append(suite, "testcase");
    xml.attribute(test, "name", "run completed");
    xml.attribute(test, "classname", "tv7r45.self_test");
    xml.attribute(test, "time", "0");
    XmlWriter::Node* error = xml.append(test, "error", OrEmpty(run.note));
    xml.attribute(error, "message",
                  "the stored " + unknown_word + "\" is not one this program knows");
    xml.attribute(error, "type", "unknown word");
  }
  std::string findings;
  if (last) {
    for (const FindingRecord& finding : run.findings)
      findings += finding.kind + ": " + finding.text + "\n";
  }
  xml.append(suite, "system-out", findings);
  xml.append(suite, "system-err");
}

}  // namespace

bool JUnitStream::suite(const SelfTestRun& run, int repetition, int repetitions) {
  XmlWriter xml;
  XmlWriter::Node* declaration = xml.append_declaration();
  xml.attribute(declaration, "version", "1.0");
  xml.attribute(declaration, "encoding", "UTF-8");
  XmlWriter::Node* suites = xml.append(xml.document(), "testsuites");
  AppendSuite(xml, suites, run, repetition, repetitions, next_id_);
  const std::string text = xml.text();
  // The suite alone, as it stands inside the document; the opening goes before the first one.
  // Texts are escaped in the XML, so the tags found here are the document's own.
  const std::size_t body = text.find(kSuitesOpen) + kSuitesOpen.size();
  const std::size_t end = text.rfind(kSuitesClose);
  const std::string_view piece(text);
  if (next_id_++ == 0)
    ok_ = ok_ && write_(piece.substr(0, body));
  ok_ = ok_ && write_(piece.substr(body, end - body));
  closing_ = piece.substr(end);
  return ok_;
}

bool JUnitStream::finish() {
  if (next_id_ == 0) {
    // No suite at all: the document as FormatRunsJUnit writes one without runs.
    XmlWriter xml;
    XmlWriter::Node* declaration = xml.append_declaration();
    xml.attribute(declaration, "version", "1.0");
    xml.attribute(declaration, "encoding", "UTF-8");
    xml.append(xml.document(), "testsuites");
    return ok_ = ok_ && write_(xml.text());
  }
  return ok_ = ok_ && write_(closing_);
}

std::string FormatRunsJUnit(std::span<const SelfTestRun> runs) {
  std::string out;
  JUnitStream stream([&out](std::string_view piece) {
    out += piece;
    return true;
  });
  for (const SelfTestRun& run : runs) {
    int repetitions = 1;
    for (const TestStepRecord& step : run.steps)
      repetitions = std::max(repetitions, step.repetition);
    SelfTestRun one = run;
    for (int repetition = 1; repetition <= repetitions; ++repetition) {
      one.steps.clear();
      std::copy_if(
          run.steps.begin(), run.steps.end(), std::back_inserter(one.steps),
          [repetition](const TestStepRecord& step) { return step.repetition == repetition; });
      stream.suite(one, repetition, repetitions);
    }
  }
  stream.finish();
  return out;
}

std::string FormatRunJUnit(const SelfTestRun& run) {
  return FormatRunsJUnit(std::span(&run, 1));
}
