// libFuzzer target for a unit's id from the command line to the reports: the input is the value
// of test --dut-id. A refusal must say why without writing a byte a terminal could obey; an id
// taken must come back whole from the JSON report and stand in a JUnit report that is UTF-8 with
// only characters XML allows and parses. The board's serial number, outside text too, is the
// input as well. No board is run: the report is made up around the id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_escape.h"
#include "board/step_journal.h"
#include "cli/cli_options.h"
#include "cli/history_recording.h"
#include "cli/reports.h"
#include "report/junit_writer.h"

namespace {

void Check(bool condition) {
  if (!condition)
    std::abort();
}

constexpr StepRecord kSteps[] = {{1, 1, true, 0u, 0u, 1u, 0u}, {1, 2, false, 0u, 0u, 0u, 0u}};

TestReport Report(const std::string& dut_id, std::string_view serial) {
  TestReport report;
  report.board.path = "sim:/board0";
  report.board.serial = std::string(serial);
  report.dut_id = dut_id;
  report.repetitions = 1;
  report.outcome = RunResult::Fail;
  std::string error;
  std::optional<StepJournal> steps = StepJournal::Open(error);
  Check(steps.has_value());
  for (const StepRecord& step : kSteps)
    Check(steps->append(step));
  report.steps = std::move(*steps);
  return report;
}

void CheckRefusal(const std::string& err) {
  std::string shown = err;
  std::erase(shown, '\n');
  Check(!shown.empty() && TerminalText(shown) == shown);
}

// The reports as the program writes them: streamed, the steps read back from the journal.
void CheckReports(const TestReport& report) {
  std::string text;
  const TextSink collect = [&text](std::string_view piece) {
    text += piece;
    return true;
  };
  Check(WriteTestReportsJson(std::span(&report, 1), collect).ok());
  const auto json = nlohmann::json::parse(text, nullptr, false);
  Check(!json.is_discarded() && json.size() == 1 && json[0]["dut_id"] == report.dut_id);
  Check(json[0]["steps"].size() == std::size(kSteps));
  std::string xml;
  JUnitStream stream([&xml](std::string_view piece) {
    xml += piece;
    return true;
  });
  Check(WriteRunJUnit(stream, ToHistoryRun(report, true), report.steps).ok() && stream.finish());
  Check(XmlText(xml) == xml);
  pugi::xml_document doc;
  Check(static_cast<bool>(doc.load_string(xml.c_str())));
  const std::string kept = doc.child("testsuites")
                               .child("testsuite")
                               .child("properties")
                               .find_child_by_attribute("name", "dut_id")
                               .attribute("value")
                               .value();
  Check(kept == report.dut_id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* argv[] = {"tv7r45-cli", "--simulate", "test", "--dut-id", input.c_str()};
  std::ostringstream out, err;
  const CliOptions options = ParseCliOptions(static_cast<int>(std::size(argv)), argv, out, err);
  if (options.exit_code) {
    Check(*options.exit_code == 2);
    CheckRefusal(err.str());
    return 0;
  }
  Check(options.dut_ids.given.size() == 1);
  CheckReports(Report(options.dut_ids.given.front().id, input));
  return 0;
}
