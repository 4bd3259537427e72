// Fault diagnosis of the self-test, driven by the emulator through the real sequencer. A fault
// put in the harness must be named among the suspects; every suspect named must be one that,
// put in the harness instead, gives the very same images (so the images do not rule it out);
// and every step that failed must appear in a finding.
#include "board/diagnosis.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/plan_run.h"

namespace {

std::string Text(const FaultSet& faults) {
  std::string text;
  for (const std::string& fault : faults)
    text += (text.empty() ? "" : " ") + fault;
  return text;
}

class DiagnosisTest : public ::testing::Test {
 protected:
  // Runs the plan with the faults in the harness; each set of faults runs once.
  const PlanRun& run(const FaultSet& faults) {
    const auto known = runs_.find(faults);
    if (known != runs_.end())
      return known->second;
    std::vector<HarnessFault> parsed;
    for (const std::string& fault_text : faults) {
      const auto fault = ParseHarnessFault(fault_text);
      EXPECT_TRUE(fault) << fault.error().message;
      if (fault)
        parsed.push_back(fault.value());
    }
    return runs_.emplace(faults, runner_.run(parsed)).first->second;
  }

  // Every failed step appears in a finding, and every finding has a suspect.
  static void ExpectEveryFailureExplained(const PlanRun& result,
                                          const std::vector<Finding>& findings) {
    std::set<int> explained;
    for (const Finding& finding : findings) {
      explained.insert(finding.steps.begin(), finding.steps.end());
      EXPECT_FALSE(finding.suspects.empty()) << finding.text;
      EXPECT_FALSE(finding.text.empty());
    }
    for (int step : result.failed_steps)
      EXPECT_TRUE(explained.contains(step)) << "step " << step << " failed unexplained";
  }

  PlanRunner runner_;
  std::map<FaultSet, PlanRun> runs_;
};

TEST_F(DiagnosisTest, IntactHarness_EveryStepPassesAndNothingIsFound) {
  const PlanRun& result = run({});
  EXPECT_TRUE(result.failed_steps.empty());
  EXPECT_EQ(result.observations.size(), kTestStepCount);
  EXPECT_TRUE(Diagnose(result.observations).empty());
}

TEST_F(DiagnosisTest, EverySingleFault_NamedAmongSuspectsThatGiveTheSameImages) {
  int seen = 0;
  for (const HarnessFault& fault : AllSingleFaults()) {
    const FaultSet injected{FaultText(fault)};
    SCOPED_TRACE(Text(injected));
    const PlanRun& result = run(injected);
    const std::vector<Finding> findings = Diagnose(result.observations);
    if (result.failed_steps.empty()) {
      // Out of sight of the plan's reads: the images are those of an intact harness.
      EXPECT_EQ(result.observations, run({}).observations);
      EXPECT_TRUE(findings.empty());
      continue;
    }
    ++seen;
    ExpectEveryFailureExplained(result, findings);
    EXPECT_TRUE(NamedAmongSuspects(findings, injected));
    for (const Finding& finding : findings) {
      for (const Suspect& suspect : finding.suspects) {
        const FaultSet instead = SuspectFaults(suspect);
        EXPECT_EQ(run(instead).observations, result.observations)
            << "suspect " << SuspectKindName(suspect.kind) << " (" << Text(instead)
            << ") is ruled out by the images";
      }
    }
  }
  EXPECT_GT(seen, 0);
}

TEST_F(DiagnosisTest, DoubleFaults_EachNamedAndEveryFailedStepExplained) {
  struct Case {
    const char* name;
    FaultSet faults;
    std::vector<FaultSet> causes;  // what the findings must name, each as one suspect
  };
  const Case cases[] = {
      {"two breaks in different steps",
       {"break:9:1.11", "break:15:2.16"},
       {{"break:9:1.11"}, {"break:15:2.16"}}},
      {"two breaks in one step, its third wire sound",
       {"break:9:1.11", "break:9:2.2"},
       {{"break:9:1.11"}, {"break:9:2.2"}}},
      {"both wires to a shared input: the input's own side",
       {"break:1:1.0", "break:2:1.0"},
       {{"break:1:1.0", "break:2:1.0"}}},
      {"a break and a short", {"break:9:1.11", "short:2.19"}, {{"break:9:1.11"}, {"short:2.19"}}},
      {"a dead output and an extra wire elsewhere",
       {"dead:11", "cross:16:1.5"},
       {{"dead:11"}, {"cross:16:1.5"}}},
      {"two wires swapped",
       {"break:1:1.0", "cross:1:1.9", "break:3:1.9", "cross:3:1.0"},
       {{"break:1:1.0", "cross:1:1.9", "break:3:1.9", "cross:3:1.0"}}},
      {"two wires touching", {"cross:3:1.12", "cross:7:1.9"}, {{"cross:3:1.12", "cross:7:1.9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlanRun& result = run(c.faults);
    ASSERT_FALSE(result.failed_steps.empty());
    const std::vector<Finding> findings = Diagnose(result.observations);
    ExpectEveryFailureExplained(result, findings);
    for (const FaultSet& cause : c.causes)
      EXPECT_TRUE(NamedAmongSuspects(findings, cause)) << Text(cause);
  }
}

// What the command line serialises, for one plain case.
TEST_F(DiagnosisTest, BrokenWire_FindingNamesPinsStepsAndKind) {
  const std::vector<Finding> findings = Diagnose(run({"break:1:1.0"}).observations);
  ASSERT_EQ(findings.size(), 1U);
  const Finding& finding = findings.front();
  EXPECT_EQ(FindingKindName(finding.kind), "no_signal");
  // Each with its dot as the board picture numbers it.
  EXPECT_EQ(finding.inputs, (std::vector<InputRef>{{1, 0, "X5:A12", "X5 поз. 10"}}));
  EXPECT_EQ(finding.outputs, (std::vector<OutputRef>{{4, "X2:B28", "X2 поз. 4"}}));
  EXPECT_EQ(finding.steps, std::vector<int>{1});
  ASSERT_FALSE(finding.suspects.empty());
  EXPECT_EQ(SuspectKindName(finding.suspects.front().kind), "wire") << "a wire first";
  EXPECT_NE(finding.text.find("X5:A12"), std::string::npos) << finding.text;
  EXPECT_NE(finding.text.find("X2:B28"), std::string::npos) << finding.text;

  const std::vector<Finding> swap =
      Diagnose(run({"break:1:1.0", "cross:1:1.9", "break:3:1.9", "cross:3:1.0"}).observations);
  ASSERT_EQ(swap.size(), 1U) << "the two mirrored faults are one swap";
  EXPECT_EQ(FindingKindName(swap.front().kind), "swap");
  EXPECT_EQ(swap.front().steps, (std::vector<int>{1, 3}));
}

// A run stopped or repeated: the recorder keeps the latest pass of each step.
TEST(ObservationRecorderTest, KeepsTheLatestPassOfEachStep) {
  ObservationRecorder recorder;
  recorder.record(9, CheckPhase::Rest, PORT_INPUTS1, 0x11);
  recorder.record(9, CheckPhase::Rest, PORT_INPUTS2, 0x12);
  recorder.record(9, CheckPhase::Active, PORT_INPUTS1, 0x13);
  recorder.record(9, CheckPhase::Active, PORT_INPUTS2, 0x14);
  recorder.record(1, CheckPhase::Rest, PORT_INPUTS1, 0x21);
  EXPECT_EQ(recorder.observation(9), (StepObservation{9, 0x11, 0x12, 0x13, 0x14}));
  ASSERT_EQ(recorder.observations().size(), 2U);
  EXPECT_EQ(recorder.observations()[0].step, 1) << "in step order";

  // Not the images of an input group, or not a step of the plan: ignored.
  recorder.record(9, CheckPhase::Rest, PORT_OUTPUTS, 0x99);
  recorder.record(0, CheckPhase::Rest, PORT_INPUTS1, 0x99);
  recorder.record(24, CheckPhase::Rest, PORT_INPUTS1, 0x99);
  EXPECT_EQ(recorder.observations().size(), 2U);
  EXPECT_EQ(recorder.observation(9), (StepObservation{9, 0x11, 0x12, 0x13, 0x14}));

  // The next pass of step 9 (group 1's read failed, so it starts with group 2) replaces it.
  recorder.record(9, CheckPhase::Rest, PORT_INPUTS2, 0x32);
  EXPECT_EQ(recorder.observation(9), (StepObservation{9, {}, 0x32, {}, {}}));
  // A pass that failed at rest, followed by the next: the rest image is not mixed in.
  recorder.record(1, CheckPhase::Rest, PORT_INPUTS1, 0x41);
  EXPECT_EQ(recorder.observation(1), (StepObservation{1, 0x41, {}, {}, {}}));

  recorder.clear();
  EXPECT_TRUE(recorder.observations().empty());
  EXPECT_FALSE(recorder.observation(9));
}

}  // namespace
