// A window's run split by the board that ran it, without widgets: which boards are one, which
// board each verdict belongs to, the passes over the plan, and what each board's part is kept as.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/define.h"
#include "device/protocol.h"
#include "ui/logic/run_history.h"
#include "ui/logic/run_parts.h"

namespace {

// The version number is packed a byte to a part: 0x00010007 reads as 1.0.7 in the records of the
// last test.
const RunBoard kBoardA{{"/dev/hidraw3", "A-1"}, FirmwareKind::MarkedApplication, 0x00010007};
// Has no version, as for a board whose version was not read; its record then keeps an empty text.
const RunBoard kBoardB{{"/dev/hidraw4", "B-1"}, FirmwareKind::MarkedApplication, std::nullopt};

// One step as the sequencer reports it: its rest check begins, an image is read, a verdict.
void Step(RunParts& parts, int step, bool passed = true) {
  // Has to come first: a new pass over the plan is recognised when a step begins, not when it is
  // judged.
  parts.step_begins(step);
  parts.reading(step, CheckPhase::Rest, PORT_INPUTS1, 0);
  parts.verdict(step, passed);
}

// Gives the step numbers in the order of the log, so a comparison checks the order as well as the
// contents.
std::vector<int> StepsOf(const RunPart& part) {
  std::vector<int> steps;
  for (const StepRecord& step : part.log.steps())
    steps.push_back(step.n);
  return steps;
}

struct SameBoardCase {
  const char* name;
  BoardIdentity a;
  BoardIdentity b;
  bool same;
};

class SameBoardTest : public ::testing::TestWithParam<SameBoardCase> {};

// Each pair is asked in both orders, because the answer must not depend on which board was seen
// first.
TEST_P(SameBoardTest, BySerialWhereBothHaveOne_ElseByPathAndSerial) {
  EXPECT_EQ(SameBoard(GetParam().a, GetParam().b), GetParam().same);
  EXPECT_EQ(SameBoard(GetParam().b, GetParam().a), GetParam().same);
}

// Two serials decide alone, whatever the paths say. Otherwise path and serial must both match, so
// in OneSerialSamePath "S" against an empty serial makes two boards although the path is the same.
INSTANTIATE_TEST_SUITE_P(
    Boards, SameBoardTest,
    ::testing::Values(SameBoardCase{"SameSerialOtherPath", {"p1", "S"}, {"p2", "S"}, true},
                      SameBoardCase{"OtherSerialSamePath", {"p1", "S"}, {"p1", "T"}, false},
                      SameBoardCase{"NoSerialsSamePath", {"p1", ""}, {"p1", ""}, true},
                      SameBoardCase{"NoSerialsOtherPath", {"p1", ""}, {"p2", ""}, false},
                      SameBoardCase{"OneSerialSamePath", {"p1", "S"}, {"p1", ""}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunPartsTest, VerdictsGoToTheBoardThatGaveThem_ABoardBackAgainKeepsItsPart) {
  RunParts parts;
  parts.start(kBoardA);
  Step(parts, 1);
  // Begun on A but judged on B, so step 2 must be missing from A's part and appear in B's alone.
  parts.step_begins(2);
  parts.reading(2, CheckPhase::Rest, PORT_INPUTS1, 0x11);  // read on A ...
  parts.connected(kBoardB);
  parts.reading(2, CheckPhase::Active, PORT_INPUTS1, 0x22);
  parts.verdict(2, false);  // ... judged on B
  // A's return must continue its first part. A part for every connection would make three and fail
  // the count below.
  parts.connected(kBoardA);
  Step(parts, 3);
  parts.end();

  // Stops the test on a wrong count, since both parts are then taken by index.
  ASSERT_EQ(parts.parts().size(), 2u);
  const RunPart& a = parts.parts()[0];
  const RunPart& b = parts.parts()[1];
  EXPECT_EQ(a.board.identity, kBoardA.identity);
  EXPECT_EQ(StepsOf(a), (std::vector<int>{1, 3}));
  EXPECT_EQ(StepsOf(b), (std::vector<int>{2}));
  // B's record of step 2 holds only what B read.
  EXPECT_FALSE(b.log.steps()[0].rest1.has_value());
  // The image 0x22 was read after the change of board. The 0x11 read on A must not be carried
  // over, as B's record would then claim a reading that B never gave.
  EXPECT_EQ(b.log.steps()[0].active1, 0x22u);
  EXPECT_TRUE(b.log.any_failed());
  // The failure of step 2 belongs to B, although A had begun that step.
  EXPECT_FALSE(a.log.any_failed());
}

struct PassCase {
  const char* name;
  // Gets parts already started on board A, and leaves the run without an end.
  std::function<void(RunParts&)> run;
  int passes;
  // The pass written into the last step's record. It can be lower than passes, when a new pass has
  // begun but nothing was judged in it.
  int last_repetition;
};

class PassesTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassesTest, APassBeginsWithAStepJudgedInThePassBefore) {
  RunParts parts;
  parts.start(kBoardA);
  GetParam().run(parts);
  EXPECT_EQ(parts.passes(), GetParam().passes);
  // With one board in the run, its part must count the same passes as the run as a whole.
  EXPECT_EQ(parts.parts()[0].passes, GetParam().passes);
  EXPECT_EQ(parts.parts()[0].log.steps().back().repetition, GetParam().last_repetition);
}

// A pass ends when a step begins that was already judged in it. Beginning a step twice with no
// verdict between is a retry and opens nothing.
INSTANTIATE_TEST_SUITE_P(Runs, PassesTest,
                         ::testing::Values(PassCase{"WholePlanOnce",
                                                    [](RunParts& p) {
                                                      for (int n = 1; n <= 23; ++n)
                                                        Step(p, n);
                                                    },
                                                    1, 1},
                                           PassCase{"WholePlanLoopedIntoASecondPass",
                                                    [](RunParts& p) {
                                                      for (int n = 1; n <= 23; ++n)
                                                        Step(p, n);
                                                      // Step 1 has a verdict in the first pass, so its new
                                                      // beginning opens pass 2. Step 2 then has none in
                                                      // pass 2 and stays in it.
                                                      Step(p, 1);
                                                      Step(p, 2);
                                                    },
                                                    2, 2},
                                           PassCase{"OneStepLoopedThrice",
                                                    [](RunParts& p) {
                                                      // Each beginning after the first finds step 5
                                                      // already judged, which gives passes 2 and 3.
                                                      for (int i = 0; i < 3; ++i)
                                                        Step(p, 5);
                                                    },
                                                    3, 3},
                                           PassCase{"RestCheckTriedAgainBeforeItsVerdict",
                                                    [](RunParts& p) {
                                                      p.step_begins(
                                                          5);  // its read failed: tried again
                                                      Step(p, 5);
                                                    },
                                                    1, 1},
                                           PassCase{"NextPassBegunNotJudged",
                                                    [](RunParts& p) {
                                                      Step(p, 5);
                                                      // Opens pass 2 without a verdict: the run counts two
                                                      // passes, while the last record still carries
                                                      // repetition 1.
                                                      p.step_begins(5);
                                                    },
                                                    2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResultCase {
  const char* name;
  std::vector<int> passed;  // steps the part judged good
  std::vector<int> failed;
  // What the whole run was meant to cover, which decides how many steps a part needs before it can
  // pass.
  RunCoverage coverage;
  // True for a run that stopped early; even 23 good steps then do not make a pass.
  bool cut_short;
  RunResult result;
};

class PartResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(PartResultTest, PassOnlyForAPartThatRanAllItsRunCovered) {
  const ResultCase& c = GetParam();
  // The log is filled directly, without RunParts, so the result is seen to rest on the verdicts,
  // the coverage and the cut alone.
  RunPart part;
  for (int n : c.passed)
    part.log.verdict(n, true);
  for (int n : c.failed)
    part.log.verdict(n, false);
  EXPECT_EQ(PartResult(part, c.coverage, c.cut_short), c.result);
}

// Both ends are included: Range(2, 23) gives 22 steps. A first above last gives an empty list.
std::vector<int> Range(int first, int last) {
  std::vector<int> steps;
  for (int n = first; n <= last; ++n)
    steps.push_back(n);
  return steps;
}

// A failure outweighs missing steps: step 2 failed after step 1 is Fail although 21 steps were not
// run. Without a failure, a plan or a loop needs all 23, so Range(2, 23) is Aborted. A single step
// needs one verdict, and no verdict at all is Aborted for it too.
INSTANTIATE_TEST_SUITE_P(
    Parts, PartResultTest,
    ::testing::Values(
        ResultCase{"WholePlanRan", Range(1, 23), {}, RunCoverage::Plan, false, RunResult::Pass},
        ResultCase{"PartOfThePlan", Range(2, 23), {}, RunCoverage::Plan, false, RunResult::Aborted},
        ResultCase{"PartOfALoop", Range(1, 22), {}, RunCoverage::Loop, false, RunResult::Aborted},
        ResultCase{"AFailureInItsPart", {1}, {2}, RunCoverage::Plan, false, RunResult::Fail},
        ResultCase{"CutShort", Range(1, 23), {}, RunCoverage::Plan, true, RunResult::Aborted},
        ResultCase{"OneStepRan", {5}, {}, RunCoverage::Step, false, RunResult::Pass},
        ResultCase{"NoVerdict", {}, {}, RunCoverage::Step, false, RunResult::Aborted}),
    [](const auto& info) { return std::string(info.param.name); });

// A run that went on on another board: a record of each, in the order they ran, each with only
// its own steps and a note naming them.
TEST(WindowRunHistoryTest, RunOnTwoBoards_ARecordOfEach) {
  WindowRunHistory history;
  history.started(kBoardA, RunCoverage::Plan);
  // Only step 1 runs on A; steps 2 to 23 below run on B, so together the two boards cover the plan
  // but neither does alone.
  Step(history.parts(), 1);
  history.parts().connected(kBoardB);
  for (int n = 2; n <= 23; ++n)
    Step(history.parts(), n);
  // Ending the run splits it into records, one for each board's part. The given note goes into
  // each, followed by the steps that ran on that board.
  const std::vector<SelfTestRun> runs =
      history.ended({RunStop::None, false, "прогон продолжен на другой плате", 20});

  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].board_path, "/dev/hidraw3");
  EXPECT_EQ(runs[0].app_version, "1.0.7");
  // Every step passed, yet neither record may say Pass: that would vouch for a board on which part
  // of the plan was never run.
  EXPECT_EQ(runs[0].result, RunResult::Aborted);
  EXPECT_EQ(runs[0].note, "прогон продолжен на другой плате; на этой плате: шаг 1");
  EXPECT_EQ(runs[1].board_path, "/dev/hidraw4");
  EXPECT_EQ(runs[1].app_version, "");
  EXPECT_EQ(runs[1].result, RunResult::Aborted);
  // The steps are written as a range and with the plural "шаги", where the single step of A has
  // "шаг".
  EXPECT_EQ(runs[1].note, "прогон продолжен на другой плате; на этой плате: шаги 2–23");
  // The first call used the run up, so a second one must return nothing, or the same run would be
  // stored twice.
  EXPECT_TRUE(history.ended({}).empty()) << "once a run";
}

}  // namespace
