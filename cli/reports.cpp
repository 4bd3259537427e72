#include "reports.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>

#include "board_records.h"
#include "platform.h"
#include "version_word.h"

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

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          time.time_since_epoch() % std::chrono::seconds(1))
                          .count();
  const std::tm utc = UtcTime(seconds);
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
  object["mode"] = status.state ? json(InTestMode(*status.state) ? "test" : "work") : json(nullptr);
  object["outputs"] = OptionalHex(status.outputs);
  object["inputs1"] = OptionalHex(status.inputs1);
  object["inputs2"] = OptionalHex(status.inputs2);
  return object;
}

json TestReportJson(const TestReport& report) {
  json steps = json::array();
  for (const StepRecord& step : report.steps) {
    steps.push_back({
        {"repetition", step.repetition},
        {"n", step.n},
        {"output", PlanOutputText(step.n)},
        {"input", PlanInputText(step.n)},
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
      {"coverage", ToText(report.coverage)},
      {"repetitions", report.repetitions},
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
