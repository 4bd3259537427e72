// Harness faults as the command line names them: what parses, what is refused and why, and
// what each fault does to the harness.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sim/harness_fault.h"
#include "tests/support/harness_fault_text.h"

namespace {

// Each row is checked in both directions: the text parses to the fault, and the fault prints as
// the same text. Fields that a kind does not use must hold their defaults, since the whole struct
// is compared.
TEST(HarnessFaultSpec, GoodSpecs_ParseAndPrintBack) {
  struct Case {
    const char* fault_text;
    HarnessFault fault;
  };
  // Values are in the order kind, step, group, bit, output. For example, break:9:1.11 gives step
  // 9, group 1, bit 11 and output 0.
  const Case cases[] = {
      {"break:9:1.11", {HarnessFaultKind::Break, 9, InputGroup::Inputs1, 11, 0}},
      {"break:21:2.19", {HarnessFaultKind::Break, 21, InputGroup::Inputs2, 19, 0}},
      {"short:1.27", {HarnessFaultKind::Short, 0, InputGroup::Inputs1, 27, 0}},
      {"short:2.0", {HarnessFaultKind::Short, 0, InputGroup::Inputs2, 0, 0}},
      {"dead:1", {HarnessFaultKind::Dead, 0, InputGroup::Inputs1, 0, 1}},
      {"dead:26", {HarnessFaultKind::Dead, 0, InputGroup::Inputs1, 0, 26}},
      {"stuck:11", {HarnessFaultKind::Stuck, 0, InputGroup::Inputs1, 0, 11}},
      {"cross:1:2.0", {HarnessFaultKind::Cross, 1, InputGroup::Inputs2, 0, 0}},
      {"cross:23:1.10", {HarnessFaultKind::Cross, 23, InputGroup::Inputs1, 10, 0}},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseHarnessFault(c.fault_text);
    EXPECT_TRUE(parsed) << c.fault_text << ": " << parsed.error().message;
    // value() is read only after a successful parse, so one bad row is reported and the loop goes
    // on.
    if (parsed) {
      EXPECT_EQ(parsed.value(), c.fault) << c.fault_text;
    }
    // Prints the expected fault, not the parsed one, so printing is checked even when parsing
    // fails.
    EXPECT_EQ(FaultText(c.fault), c.fault_text);
  }
}

TEST(HarnessFaultSpec, BadSpecs_RefusedWithTheReason) {
  struct Case {
    const char* fault_text;
    // Only a part of the message; the prefix that quotes the text is checked separately for every
    // row.
    const char* reason;
  };
  // The rows cover one kind of refusal after another: kind, number of parts, number format, range
  // and wiring. A break needs a wire that exists and a cross one that does not, so break:3:1.0 and
  // cross:1:1.0 are both refused. Signs count as not a number, and so does 99999999999, which is
  // too large for 32 bits.
  const Case cases[] = {
      {"", "unknown fault kind ''"},
      {"snap:3", "unknown fault kind 'snap'"},
      {"Dead:3", "unknown fault kind 'Dead'"},
      {" dead:3", "unknown fault kind ' dead'"},
      {"break:9", "expected break:STEP:G.B"},
      {"break:9:1.11:1", "expected break:STEP:G.B"},
      {"short:1.0:1", "expected short:G.B"},
      {"dead:", "output '' is not a number"},
      {"dead:3:1", "expected dead:N"},
      {"break:0:1.0", "step 0 is outside 1..23"},
      {"cross:24:1.0", "step 24 is outside 1..23"},
      {"break:x:1.0", "step 'x' is not a number"},
      {"break:-1:1.0", "step '-1' is not a number"},
      {"break:3:1.0", "step 3 has no wire to input 1.0; its inputs are 1.9"},
      {"break:9:1.10", "step 9 has no wire to input 1.10; its inputs are 1.11, 2.2, 2.7"},
      {"cross:1:1.0", "input 1.0 is already wired to step 1"},
      {"short:1.21", "bit 21 is not an input of group 1 (bits 0..20, 26, 27)"},
      {"short:2.20", "bit 20 is not an input of group 2 (bits 0..19)"},
      {"short:1.32", "bit 32 is not an input of group 1"},
      {"short:3.0", "input group 3 is not 1 or 2"},
      {"short:0.0", "input group 0 is not 1 or 2"},
      {"short:1", "input '1' is not GROUP.BIT, as 1.0"},
      {"short:1.2.3", "input '1.2.3' is not GROUP.BIT"},
      {"short:1.", "input '1.' is not GROUP.BIT"},
      {"short:1.-1", "input '1.-1' is not GROUP.BIT"},
      {"dead:0", "output 0 is outside 1..26"},
      {"stuck:27", "output 27 is outside 1..26"},
      {"dead:+3", "output '+3' is not a number"},
      {"dead:99999999999", "output '99999999999' is not a number"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseHarnessFault(c.fault_text);
    EXPECT_FALSE(parsed) << c.fault_text;
    // A text that parsed has no error to look at; the failure is already recorded.
    if (parsed)
      continue;
    const std::string& error = parsed.error().message;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(std::string("bad fault '") + c.fault_text + "': ", 0), 0U) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.fault_text << " gave: " << error;
  }
}

// Input image bits of group 1 and 2 that are active (read 0) with the given outputs on.
std::uint32_t Active(const LoopbackHarness& harness, InputGroup group, std::uint32_t outputs) {
  // The inversion also sets the bits that are no inputs; the group mask removes them, so an idle
  // harness gives 0.
  return ~harness.input_image(group, outputs) & InputGroupAll(group);
}

TEST(HarnessFaultApply, EachKindActsOnTheHarnessAndGoesOffAgain) {
  // The plan is indexed from 0 and steps are numbered from 1, so step 9 is entry 8.
  const std::uint32_t step9 = TEST_PLAN[8].output_mask;  // output 11: inputs 1.11, 2.2, 2.7
  const std::uint32_t step4 = TEST_PLAN[3].output_mask;  // outputs 2 and 26: input 1.7
  struct Case {
    const char* fault_text;
    std::uint32_t outputs;
    std::uint32_t active1;
    std::uint32_t active2;
  };
  // With step 9 on, a whole harness would show 1.11 and, in group 2, 0x84, which is bits 2 and 7.
  // The break takes away 1.11 alone, the stuck output gives all three with nothing switched on,
  // and the crossed wire adds 1.0 only while its step is driven.
  const Case cases[] = {
      {"break:9:1.11", step9, 0, 0x84},
      {"short:2.19", 0, 0, 1U << 19},
      {"dead:11", step9, 0, 0},
      {"dead:2", step4, 1U << 7, 0},  // the other output of the pair still drives the wire
      {"stuck:11", 0, 1U << 11, 0x84},
      {"cross:9:1.0", step9, 1U << 11 | 1U << 0, 0x84},
      {"cross:9:1.0", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault_text);
    const auto parsed = ParseHarnessFault(c.fault_text);
    ASSERT_TRUE(parsed);
    const HarnessFault& fault = parsed.value();
    // A new harness for every row, so has_faults() speaks for this fault alone.
    LoopbackHarness harness;
    ApplyHarnessFault(harness, fault);
    EXPECT_TRUE(harness.has_faults());
    EXPECT_EQ(Active(harness, InputGroup::Inputs1, c.outputs), c.active1);
    EXPECT_EQ(Active(harness, InputGroup::Inputs2, c.outputs), c.active2);
    // The same call with false takes the fault away again; has_faults() then shows that nothing of
    // it remains.
    ApplyHarnessFault(harness, fault, false);
    EXPECT_FALSE(harness.has_faults());
  }
}

// Dead wins over stuck: output 11 stuck by itself would show 0x84 in group 2, but here the group
// stays idle. Both marks are still kept, along with the crossed wire, until clear_faults() drops
// them together.
TEST(HarnessFaultApply, DeadOutputStaysDeadWhenAlsoStuck_ClearFaultsMendsAll) {
  LoopbackHarness harness;
  harness.stick_output(11, true);
  harness.kill_output(11, true);
  harness.cross_wire(9, InputGroup::Inputs1, 0, true);
  EXPECT_EQ(Active(harness, InputGroup::Inputs2, 0), 0U);
  EXPECT_TRUE(harness.is_output_dead(11));
  EXPECT_TRUE(harness.is_output_stuck(11));
  EXPECT_TRUE(harness.is_cross_wired(9, InputGroup::Inputs1, 0));
  harness.clear_faults();
  EXPECT_FALSE(harness.has_faults());
  EXPECT_FALSE(harness.is_cross_wired(9, InputGroup::Inputs1, 0));

  // Outside the board or the plan: nothing happens.
  harness.kill_output(0, true);
  harness.stick_output(27, true);
  // Steps end at 23 and the bits of group 2 at 19, so these two calls lie just past the limits.
  // The harness ignores such values without an error, whereas the parser refuses them with a
  // reason.
  harness.cross_wire(24, InputGroup::Inputs1, 0, true);
  harness.cross_wire(1, InputGroup::Inputs2, 20, true);
  EXPECT_FALSE(harness.has_faults());
}

}  // namespace
