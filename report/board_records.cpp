/*
 * Turns the facts, verdicts and findings of a board run into the record the history keeps.
 * MakeSelfTestRun handles a whole run: it copies the facts, passes each verdict through
 * ToTestStep, which adds the plan's texts, and stores the JSON from FindingJson as each finding's
 * details. No state is kept between calls.
 */
#include "report/board_records.h"

#include "base/json_text.h"
#include "data/define.h"
#include "device/version_word.h"

namespace {

using json = nlohmann::ordered_json;

json Inputs(const std::vector<InputRef>& inputs) {
  // Starting from an array makes an empty list come out as [], where a default json value would be
  // null.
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

std::optional<std::string> Optional(const std::string& text) {
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// The plan's text as reports show it: without tabs and outer blanks.
std::string CleanText(std::string_view text) {
  // Tabs are dropped, not turned into blanks: "\t AB\tC " becomes " ABC ", then first is 1, last
  // is 3 and "ABC" is returned.
  std::string clean;
  for (const char c : text) {
    if (c != '\t')
      clean += c;
  }
  const auto first = clean.find_first_not_of(' ');
  const auto last = clean.find_last_not_of(' ');
  // Text with nothing but blanks must be caught here, since substr throws when it starts at npos.
  return first == std::string::npos ? std::string{} : clean.substr(first, last - first + 1);
}

}  // namespace

// Steps count from 1, so n = 1 reads TEST_PLAN[0]. The index is not checked: n must be a step of
// the plan.
std::string PlanOutputText(int n) {
  return CleanText(TEST_PLAN[static_cast<std::size_t>(n - 1)].output_text);
}

std::string PlanInputText(int n) {
  return CleanText(TEST_PLAN[static_cast<std::size_t>(n - 1)].input_text);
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

// The values fill the record by position, so their order must follow the fields of TestStepRecord.
TestStepRecord ToTestStep(const StepRecord& step) {
  return {step.repetition,
          step.n,
          PlanOutputText(step.n),
          PlanInputText(step.n),
          step.passed ? StepVerdict::Pass : StepVerdict::Fail,
          step.rest1,
          step.rest2,
          step.active1,
          step.active2,
          std::nullopt};
}

SelfTestRun MakeSelfTestRun(const RunFacts& facts, std::span<const StepRecord> steps,
                            std::span<const Finding> findings) {
  SelfTestRun run;
  run.uid = facts.uid.empty() ? MakeRecordUid() : facts.uid;
  run.station = facts.station;
  run.program_version = facts.program_version;
  run.board_path = facts.board_path;
  run.firmware = facts.firmware;
  // An unknown application version is stored as empty text, while an unknown boot version stays
  // unset.
  run.app_version = facts.app_version ? PlainVersionText(*facts.app_version) : "";
  if (facts.boot_version)
    run.boot_version = PlainVersionText(*facts.boot_version);
  run.usb_serial = Optional(facts.serial);
  run.dut_id = Optional(facts.dut_id);
  run.simulated = facts.simulated;
  run.started = facts.started;
  run.finished = facts.finished;
  run.settle_ms = facts.settle_ms;
  run.result = facts.result;
  run.coverage = facts.coverage;
  run.repetitions = facts.repetitions;
  run.program = facts.program;
  run.note = Optional(facts.note);
  run.operator_name = facts.operator_name;
  run.slot = facts.slot;
  run.attempt = facts.attempt;
  for (const StepRecord& step : steps)
    run.steps.push_back(ToTestStep(step));
  for (const Finding& finding : findings) {
    json details = FindingJson(finding);
    // Kind and text have fields of their own in the record, so the details keep only inputs,
    // outputs, steps and suspects. The JUnit writer looks up "steps" there. The suspects keep
    // their own kind and text, as erase touches the top level only.
    details.erase("kind");
    details.erase("text");
    run.findings.push_back(
        {std::string(FindingKindName(finding.kind)), finding.text, JsonText(details)});
  }
  return run;
}
