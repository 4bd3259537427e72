// The loop-back harness: the test plan passes on an intact harness, and each fault fails exactly
// the steps it should. Driven by hand through the device unit's channel, as the self-test does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/define.h"
#include "device/tv7r45_device.h"
#include "sim/emulated_hid_platform.h"

namespace {

class SimHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    id = hid.add_board();
    handle = hid.open(hid.path(id));
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SendCommand(handle, {CMD_SET_MODE, 0, MODE_TEST}));
  }
  LoopbackHarness& harness() { return hid.board(id).harness(); }

  std::optional<std::uint32_t> ReadPort(std::uint32_t port) {
    std::uint32_t value = 0;
    if (!SendCommand(handle, {CMD_PORT_READ, port, 0}))
      return std::nullopt;
    if (!ReadReplyWord(handle, value, DEVCODE_APP))
      return std::nullopt;
    return value;
  }

  // Both halves of one step: at rest every checked input reads 1; with the step's outputs on,
  // exactly its inputs read 0 in each group it checks.
  bool StepPasses(const TTest& step) {
    const struct {
      std::uint32_t port, mask, all;
    } groups[] = {{PORT_INPUTS1, step.input1_mask, INPUT1_ALL},
                  {PORT_INPUTS2, step.input2_mask, INPUT2_ALL}};
    bool pass = SendCommand(handle, {CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS});
    for (const auto& g : groups) {
      if (g.mask == 0)
        continue;
      const auto v = ReadPort(g.port);
      pass = pass && v && (*v & g.mask) == g.mask;
    }
    pass = SendCommand(handle, {CMD_PORT_SET, PORT_OUTPUTS, step.output_mask}) && pass;
    for (const auto& g : groups) {
      if (g.mask == 0)
        continue;
      const auto v = ReadPort(g.port);
      pass = pass && v && (~*v & g.all) == g.mask;
    }
    return SendCommand(handle, {CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS}) && pass;
  }

  // Step numbers (from 1) that fail.
  std::vector<int> FailingSteps() {
    std::vector<int> failing;
    for (std::size_t i = 0; i < TEST_PLAN.size(); ++i) {
      if (!StepPasses(TEST_PLAN[i]))
        failing.push_back(static_cast<int>(i) + 1);
    }
    return failing;
  }

  EmulatedHidPlatform hid;
  ScopedHidBinding binding{hid};
  EmulatedHidPlatform::DeviceId id = -1;
  THandle handle = INVALID_HANDLE_VALUE;
};

TEST_F(SimHarnessTest, IntactHarness_EveryStepPasses) {
  EXPECT_EQ(FailingSteps(), std::vector<int>{});
}

TEST_F(SimHarnessTest, IntactHarness_WorkingMode_FailsEveryStep) {
  // The outputs do not follow commands in working mode, so no input ever goes active.
  ASSERT_TRUE(SendCommand(handle, {CMD_SET_MODE, kWorkingModeArg1, MODE_WORKING}));
  EXPECT_EQ(FailingSteps().size(), TEST_PLAN.size());
}

TEST_F(SimHarnessTest, BrokenLine_FailsExactlyItsOwnStep) {
  // The plan's steps switch disjoint outputs, so each wire serves one step and nothing else.
  for (std::size_t i = 0; i < LoopbackHarness::line_count(); ++i) {
    const HarnessLine& line = LoopbackHarness::lines()[i];
    SCOPED_TRACE(LoopbackHarness::describe_line(i));
    EXPECT_EQ(LoopbackHarness::steps_using_line(i), std::vector<int>{line.step});
    harness().break_line(i, true);
    EXPECT_EQ(FailingSteps(), std::vector<int>{line.step});
    harness().break_line(i, false);
  }
}

TEST_F(SimHarnessTest, ShortedInput_FailsEveryStepThatReadsItsGroup) {
  // A step that expects the input fails its rest check; every other step of the group sees
  // an extra active input.
  const std::vector<int> group1_steps = {1,  2,  3,  4,  5,  6,  7,  9,  13, 14,
                                         15, 16, 17, 18, 19, 20, 21, 22, 23};
  const std::vector<int> group2_steps = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};
  const struct {
    const char* name;
    InputGroup group;
    int bit;
    std::vector<int> failing;
  } cases[] = {
      {"group 1 bit 0, expected by steps 1 and 2", InputGroup::Inputs1, 0, group1_steps},
      {"group 1 bit 27, expected by step 14", InputGroup::Inputs1, 27, group1_steps},
      {"group 2 bit 19, expected by step 21", InputGroup::Inputs2, 19, group2_steps},
      {"group 1 bit 22, outside the group", InputGroup::Inputs1, 22, {}},
      {"group 2 bit 20, outside the group", InputGroup::Inputs2, 20, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness().short_input(c.group, c.bit, true);
    EXPECT_EQ(FailingSteps(), c.failing);
    harness().short_input(c.group, c.bit, false);
  }
}

TEST_F(SimHarnessTest, ClearFaults_MendsEverything) {
  harness().break_line(0, true);
  harness().break_line(LoopbackHarness::line_count() - 1, true);
  harness().short_input(InputGroup::Inputs2, 3, true);
  ASSERT_TRUE(harness().has_faults());
  harness().clear_faults();
  EXPECT_FALSE(harness().has_faults());
  EXPECT_EQ(FailingSteps(), std::vector<int>{});
}

TEST(SimHarness, Lines_DescribedForUi_OutOfRangeIgnored) {
  EXPECT_EQ(LoopbackHarness::describe_line(0), "step 1: outputs 0x00000008 -> inputs 1 bit 0");
  const std::size_t past_end = LoopbackHarness::line_count();
  EXPECT_EQ(LoopbackHarness::describe_line(past_end), "");
  EXPECT_TRUE(LoopbackHarness::steps_using_line(past_end).empty());
  LoopbackHarness harness;
  harness.break_line(past_end, true);
  harness.short_input(InputGroup::Inputs1, 32, true);
  EXPECT_FALSE(harness.has_faults()) << "out-of-range faults are ignored";
}

}  // namespace
