// The self-test looped for a hundred thousand steps: on an intact harness every verdict is a
// pass; with a single harness fault switched every few runs, every verdict is the one that fault
// gives alone on a fresh harness, and the diagnosis of each run names it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/board_context.h"
#include "board/diagnosis.h"
#include "board/identification.h"
#include "board/test_sequencer.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/plan_run.h"

namespace {

constexpr int kSteps = 100'000;
constexpr int kRunsPerFault = 3;
constexpr unsigned kSeed = 16;

// The whole plan in a loop; keeps the verdicts of the pass under way and what it read.
class LoopPanel final : public HeadlessTestPanel {
 public:
  bool whole_plan() const override { return true; }
  bool repeat() const override { return true; }
  int selected_row() const override { return 1; }
  void show_verdict(int row, bool passed) override {
    ++verdicts;
    if (!passed)
      failed.insert(row);
    if (row == static_cast<int>(kTestStepCount))
      pass_done = true;
  }
  void record_reading(int number, CheckPhase phase, std::uint32_t port,
                      std::uint32_t image) override {
    recorder.record(number, phase, port, image);
  }

  int verdicts = 0;
  std::set<int> failed;  // in the pass under way
  bool pass_done = false;
  ObservationRecorder recorder;
};

// One emulated board in test mode, its sequencer looping the plan with no read pauses.
class LoopedSelfTest : public ::testing::Test {
 protected:
  LoopedSelfTest() {
    board_ = &hid_.board(hid_.add_board());
    IdentifyBoard(records_.context(), doInsert);
    SendCommand(records_.handle(), {CMD_SET_MODE, 0, MODE_TEST});
    sequencer_.set_read_pause(std::chrono::microseconds(0));
  }

  // Ticks until `steps` verdicts were given; after each whole pass calls on_pass with the
  // steps it failed and what it read.
  template <typename OnPass>
  void run(int steps, OnPass on_pass) {
    sequencer_.start(records_.handle());
    while (panel_.verdicts < steps) {
      sequencer_.tick(records_.handle());
      if (panel_.pass_done) {
        on_pass(panel_.failed, panel_.recorder.observations());
        panel_.failed.clear();
        panel_.pass_done = false;
      }
    }
    sequencer_.stop();
  }

  EmulatedHidPlatform hid_;
  ScopedHidBinding binding_{hid_};
  BoardRecords records_;
  BoardEmulator* board_ = nullptr;
  LoopPanel panel_;
  TestSequencer sequencer_{panel_, records_.app()};
};

TEST_F(LoopedSelfTest, IntactHarness_NoFalseVerdict) {
  int false_verdicts = 0;
  int passes = 0;
  run(kSteps, [&](const std::set<int>& failed, auto) {
    ++passes;
    false_verdicts += static_cast<int>(failed.size());
  });
  EXPECT_EQ(false_verdicts, 0);
  EXPECT_EQ(sequencer_.err_count, 0);
  std::printf("soak figures: %d steps (%d whole passes) on an intact harness, %d false verdicts\n",
              panel_.verdicts, passes, false_verdicts);
}

TEST_F(LoopedSelfTest, SingleFaultSwitchedEveryFewRuns_VerdictsAndDiagnosisFollowIt) {
  const std::vector<HarnessFault> faults = AllSingleFaults();
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::size_t> pick(0, faults.size() - 1);

  // The faults in the order they will be switched in, and what each gives alone on a harness
  // that had no other. The fresh board binds the HID platform while it lives.
  constexpr int kPasses = kSteps / static_cast<int>(kTestStepCount) + 1;
  std::vector<HarnessFault> schedule;
  for (int i = 0; i <= kPasses / kRunsPerFault; ++i)
    schedule.push_back(faults[pick(random)]);
  std::map<std::string, PlanRun> alone;
  {
    PlanRunner fresh;
    for (const HarnessFault& fault : schedule) {
      const std::string fault_text = FaultText(fault);
      if (!alone.contains(fault_text)) {
        const HarnessFault one[] = {fault};
        alone.emplace(fault_text, fresh.run(one));
      }
    }
  }
  BindHidPlatform(hid_);

  auto next_fault = schedule.begin();
  HarnessFault in_force = *next_fault++;
  ApplyHarnessFault(board_->harness(), in_force);
  int passes = 0;
  int wrong_verdicts = 0;
  int wrong_images = 0;
  int visible = 0;
  int unnamed = 0;
  std::set<std::string> faults_used;
  run(kSteps, [&](const std::set<int>& failed, std::span<const StepObservation> observations) {
    const std::string fault_text = FaultText(in_force);
    const PlanRun& expected = alone.at(fault_text);
    faults_used.insert(fault_text);
    if (failed != expected.failed_steps) {
      ++wrong_verdicts;
      ADD_FAILURE() << fault_text << ": verdicts differ from the fault alone";
    }
    if (!std::equal(observations.begin(), observations.end(), expected.observations.begin(),
                    expected.observations.end())) {
      ++wrong_images;
    }
    if (!failed.empty()) {
      ++visible;
      if (!NamedAmongSuspects(Diagnose(observations), {fault_text})) {
        ++unnamed;
        ADD_FAILURE() << fault_text << ": not among the diagnosis's suspects";
      }
    }
    if (++passes % kRunsPerFault == 0) {
      board_->harness().clear_faults();
      if (next_fault == schedule.end())
        next_fault = schedule.begin();
      in_force = *next_fault++;
      ApplyHarnessFault(board_->harness(), in_force);
    }
  });
  EXPECT_EQ(wrong_images, 0);
  std::printf(
      "soak figures: %d steps (%d whole passes) with %zu different single faults switched every "
      "%d passes; %d wrong verdicts, %d passes read other images than the fault alone, %d "
      "passes failed steps, %d of them without the fault among the suspects\n",
      panel_.verdicts, passes, faults_used.size(), kRunsPerFault, wrong_verdicts, wrong_images,
      visible, unnamed);
}

}  // namespace
