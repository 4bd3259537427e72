#include "reports.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "poll.h"

namespace {

using json = nlohmann::ordered_json;

json OptionalVersion(const std::optional<std::uint32_t>& version) {
  return version ? json(PlainVersionText(*version)) : json(nullptr);
}

json OptionalHex(const std::optional<std::uint32_t>& value) {
  return value ? json(HexWord(*value)) : json(nullptr);
}

json Images(const std::optional<std::uint32_t>& inputs1,
            const std::optional<std::uint32_t>& inputs2) {
  json images = json::object();
  if (inputs1)
    images["inputs1"] = HexWord(*inputs1);
  if (inputs2)
    images["inputs2"] = HexWord(*inputs2);
  return images;
}

std::string Seconds(std::chrono::system_clock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(duration).count());
  return text;
}

std::string StepName(int n) {
  char number[8];
  std::snprintf(number, sizeof number, "%02d", n);
  return std::string("step ") + number + " " + StepOutputText(n) + " -> " + StepInputText(n);
}

json Inputs(const std::vector<InputRef>& inputs) {
  json array = json::array();
  for (const InputRef& input : inputs)
    array.push_back({{"group", input.group}, {"bit", input.bit}, {"pin", input.pin}});
  return array;
}

json Outputs(const std::vector<OutputRef>& outputs) {
  json array = json::array();
  for (const OutputRef& output : outputs)
    array.push_back({{"output", output.output}, {"pin", output.pin}});
  return array;
}

std::string FailureText(const StepResult& step, const std::vector<Finding>& diagnosis) {
  std::ostringstream text;
  text << "step " << step.n << ": ОШИБКА";
  for (const Finding& finding : diagnosis) {
    if (std::ranges::find(finding.steps, step.n) != finding.steps.end())
      text << "; " << FindingKindName(finding.kind) << ": " << finding.text;
  }
  const auto image = [&text](const char* name, const std::optional<std::uint32_t>& value) {
    if (value)
      text << "; " << name << " " << HexWord(*value);
  };
  image("rest inputs1", step.rest1);
  image("rest inputs2", step.rest2);
  image("active inputs1", step.active1);
  image("active inputs2", step.active2);
  return text.str();
}

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          time.time_since_epoch() % std::chrono::seconds(1))
                          .count();
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

std::string HexWord(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

json BoardJson(const BoardStatus& status) {
  return {
      {"path", status.path},
      {"firmware", status.firmware ? json(FirmwareName(*status.firmware)) : json(nullptr)},
      {"app_version", OptionalVersion(status.app_version)},
      {"boot_version", OptionalVersion(status.boot_version)},
      {"serial", status.serial.empty() ? json(nullptr) : json(status.serial)},
  };
}

json StatusJson(const BoardStatus& status) {
  json object = BoardJson(status);
  object["state"] = OptionalHex(status.state);
  object["mode"] = status.state ? json(InTestMode(*status.state) ? "test" : "work") : json(nullptr);
  object["outputs"] = OptionalHex(status.outputs);
  object["inputs1"] = OptionalHex(status.inputs1);
  object["inputs2"] = OptionalHex(status.inputs2);
  return object;
}

json FindingJson(const Finding& finding) {
  json suspects = json::array();
  for (const Suspect& suspect : finding.suspects) {
    suspects.push_back({{"kind", SuspectKindName(suspect.kind)},
                        {"steps", suspect.steps},
                        {"inputs", Inputs(suspect.inputs)},
                        {"outputs", Outputs(suspect.outputs)},
                        {"text", suspect.text}});
  }
  return {{"kind", FindingKindName(finding.kind)},
          {"inputs", Inputs(finding.inputs)},
          {"outputs", Outputs(finding.outputs)},
          {"steps", finding.steps},
          {"text", finding.text},
          {"suspects", std::move(suspects)}};
}

json TestReportJson(const TestReport& report) {
  json steps = json::array();
  for (const StepResult& step : report.steps) {
    steps.push_back({
        {"repetition", step.repetition},
        {"n", step.n},
        {"output", StepOutputText(step.n)},
        {"input", StepInputText(step.n)},
        {"result", step.passed ? "pass" : "fail"},
        {"rest", Images(step.rest1, step.rest2)},
        {"active", Images(step.active1, step.active2)},
    });
  }
  json object = {
      {"board", BoardJson(report.board)},
      {"dut_id", report.dut_id.empty() ? json(nullptr) : json(report.dut_id)},
      {"started", IsoUtc(report.started)},
      {"finished", IsoUtc(report.finished)},
      {"settle_ms", report.settle_ms},
      {"result", OutcomeName(report.outcome)},
      {"steps", std::move(steps)},
  };
  json diagnosis = json::array();
  for (const Finding& finding : report.diagnosis)
    diagnosis.push_back(FindingJson(finding));
  object["diagnosis"] = std::move(diagnosis);
  if (report.failure)
    object["error"] = report.failure->message;
  else if (report.interrupted)
    object["error"] = "interrupted";
  return object;
}

std::string JUnitXml(std::span<const TestReport> reports, const std::string& hostname) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node suites = document.append_child("testsuites");
  int id = 0;
  for (const TestReport& report : reports) {
    // One suite per repetition; a run that never started a repetition still gets one, to carry
    // its error.
    const int repetitions = std::max(report.repetitions, 1);
    for (int repetition = 1; repetition <= repetitions; ++repetition) {
      pugi::xml_node suite = suites.append_child("testsuite");
      std::string name = "tv7r45 " + report.board.path;
      if (!report.dut_id.empty())
        name += " " + report.dut_id;
      if (repetitions > 1)
        name += " #" + std::to_string(repetition);
      int tests = 0, failures = 0;
      for (const StepResult& step : report.steps) {
        if (step.repetition != repetition)
          continue;
        ++tests;
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("name") = StepName(step.n).c_str();
        testcase.append_attribute("classname") = "tv7r45.selftest";
        testcase.append_attribute("time") = "0";
        if (!step.passed) {
          ++failures;
          pugi::xml_node failure = testcase.append_child("failure");
          const std::string message = FailureText(step, report.diagnosis);
          failure.append_attribute("message") = message.c_str();
          failure.append_attribute("type") = "ОШИБКА";
          failure.text() = message.c_str();
        }
      }
      const bool ended_early = (report.failure || report.interrupted) && repetition == repetitions;
      const int errors = ended_early ? 1 : 0;
      if (ended_early) {
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("name") = "run";
        testcase.append_attribute("classname") = "tv7r45.selftest";
        testcase.append_attribute("time") = "0";
        const std::string message = report.failure ? report.failure->message : "interrupted";
        pugi::xml_node error = testcase.append_child("error");
        error.append_attribute("message") = message.c_str();
        error.append_attribute("type") = "aborted";
        ++tests;
      }
      // Attributes in the order the usual schema lists them; children after.
      suite.prepend_attribute("time") = Seconds(report.finished - report.started).c_str();
      suite.prepend_attribute("errors") = errors;
      suite.prepend_attribute("failures") = failures;
      suite.prepend_attribute("tests") = tests;
      suite.prepend_attribute("id") = id++;
      suite.prepend_attribute("package") = "tv7r45";
      suite.prepend_attribute("hostname") = hostname.c_str();
      suite.prepend_attribute("timestamp") = IsoUtc(report.started).substr(0, 19).c_str();
      suite.prepend_attribute("name") = name.c_str();
      pugi::xml_node properties = suite.prepend_child("properties");
      const std::pair<const char*, std::string> kProperties[] = {
          {"board.path", report.board.path},
          {"board.firmware",
           report.board.firmware ? FirmwareName(*report.board.firmware) : "unknown"},
          {"board.app_version",
           report.board.app_version ? PlainVersionText(*report.board.app_version) : ""},
          {"board.serial", report.board.serial},
          {"dut_id", report.dut_id},
          {"settle_ms", std::to_string(report.settle_ms)},
          {"result", OutcomeName(report.outcome)},
      };
      for (const auto& [key, value] : kProperties) {
        pugi::xml_node property = properties.append_child("property");
        property.append_attribute("name") = key;
        property.append_attribute("value") = value.c_str();
      }
      suite.append_child("system-out");
      suite.append_child("system-err");
    }
  }
  std::ostringstream out;
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}
