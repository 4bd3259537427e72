// The self-test state machine against the emulated board and its loop-back harness. Ticks are
// driven directly; the read pauses are taken out.
#include "board/test_sequencer.h"

#include <map>

#include "board/identification.h"
#include "tests/support/board_fixture.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

// The window's test panel, grid and timers, as the sequencer sees them.
struct FakePanel final : TestPanel {
  bool whole_plan() const override { return whole; }
  bool repeat() const override { return loop; }
  int selected_row() const override { return row; }
  // Counts the calls as well as keeping the number, so that a step shown again with the same
  // number can still be noticed.
  void show_step(int number) override {
    step = number;
    ++step_writes;
  }
  void show_counters(int t, int e) override {
    total = t;
    errors = e;
  }
  // Keyed by row: a step judged again replaces its verdict and adds no entry.
  void show_verdict(int r, bool passed) override { verdicts[r] = passed ? "ПРОЙДЕН" : "ОШИБКА"; }
  // The timer, run flag and lock calls share one list, so a test can check their order across the
  // different kinds.
  void set_poll_timer(bool on) override { events.push_back(on ? "poll on" : "poll off"); }
  void set_test_timer(bool on) override { events.push_back(on ? "test on" : "test off"); }
  void set_run_flag(bool on) override { events.push_back(on ? "СТОП" : "ПУСК"); }
  void enable_mode_and_speed(bool on) override { events.push_back(on ? "unlock" : "lock"); }
  // Adds or removes just the bits of the mask. The picture starts with all outputs on, so a 0
  // after start() can only come from a reported all-off.
  void outputs_switched(std::uint32_t mask, bool on) override {
    outputs = on ? outputs | mask : outputs & ~mask;
  }

  bool whole = true;
  bool loop = false;
  int row = 1;
  int step = 0;
  int step_writes = 0;
  // -1 means that no counter was shown yet, which a test can tell from a shown 0.
  int total = -1;
  int errors = -1;
  std::map<int, std::string> verdicts;
  std::vector<std::string> events;
  std::uint32_t outputs = ALL_OUTPUTS;  // as the switches reported so far tell them
};

class SequencerTest : public EmulatedBoardTest {
 protected:
  // The board has to be plugged in before IdentifyBoard looks for it, and identified before it is
  // sent to test mode. The ASSERTs stop a test here rather than let it run against a board that is
  // not ready.
  void SetUp() override {
    board_id = hid.add_board();
    board = &hid.board(board_id);
    IdentifyBoard(handle, doInsert);
    ASSERT_TRUE(app_dev.connected);
    ASSERT_TRUE(SendCommand(handle, {CMD_SET_MODE, 0, MODE_TEST}));
    sequencer.set_read_pause(std::chrono::microseconds(0));
  }

  // Ticks until the run ends or the limit is reached; returns the ticks made.
  int run(int limit = 1000) {
    int ticks = 0;
    // The limit turns a run that never ends into a wrong tick count instead of a hang.
    while (sequencer.running() && ticks < limit) {
      sequencer.tick(handle);
      ++ticks;
    }
    return ticks;
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i)
      sequencer.tick(handle);
  }
  std::map<int, std::string> all_passed() const {
    std::map<int, std::string> verdicts;
    for (int row = 1; row <= 23; ++row)
      verdicts[row] = "ПРОЙДЕН";
    return verdicts;
  }

  FakePanel panel;
  // Bound to the panel above, which must therefore stay declared before it.
  TestSequencer sequencer{panel};
  EmulatedHidPlatform::DeviceId board_id = 0;
  BoardEmulator* board = nullptr;
};

TEST_F(SequencerTest, WholePlan_PassesAll23InFourTicksEachAndHandsBackToThePoll) {
  // Drops what SetUp sent, so that front() below is the first transfer start() makes.
  hid.clear_transfers();
  sequencer.start(handle);
  EXPECT_EQ(Hex(std::span(hid.transfers().front().report).first(11)),
            "00 55 0A 01 00 00 00 FF FF FF FF")
      << "all outputs off first";
  // A passing step takes four ticks: rest check, outputs on, active check, outputs off. The plan's
  // 23 steps make 92.
  EXPECT_EQ(run(), 23 * 4);
  EXPECT_EQ(panel.verdicts, all_passed());
  EXPECT_EQ(panel.total, 23);
  EXPECT_EQ(panel.errors, 0);
  EXPECT_EQ(panel.events, (std::vector<std::string>{"poll off", "test on", "СТОП", "lock",
                                                    "test off", "poll on", "ПУСК", "unlock"}));
  EXPECT_EQ(board->outputs(), 0u);
}

TEST_F(SequencerTest, WholePlanWithLoop_StartsAgainAndKeepsCounting) {
  panel.loop = true;
  sequencer.start(handle);
  // 100 ticks: 92 for the first pass, then 8 for steps 1 and 2 of the second. The total goes on
  // from 23 to 25, while cur_test has begun again and reads 2.
  ticks(23 * 4 + 2 * 4);
  EXPECT_TRUE(sequencer.running());
  EXPECT_EQ(panel.total, 25);
  EXPECT_EQ(sequencer.cur_test, 2);
  EXPECT_EQ(sequencer.test_state, TEST_CHECK_REST);
}

TEST_F(SequencerTest, SingleStep_RunsTheSelectedRowOnly) {
  panel.whole = false;
  panel.row = 5;
  sequencer.start(handle);
  EXPECT_EQ(run(), 4);
  EXPECT_EQ(panel.verdicts, (std::map<int, std::string>{{5, "ПРОЙДЕН"}}));
  EXPECT_EQ(sequencer.test_state, TEST_NONE);
  EXPECT_EQ(panel.step, 5);
}

TEST_F(SequencerTest, SingleStepWithLoop_RepeatsUntilStopped) {
  panel.whole = false;
  panel.loop = true;
  panel.row = 5;
  sequencer.start(handle);
  panel.row = 9;  // selecting another row during the run changes nothing
  ticks(3 * 4);
  EXPECT_TRUE(sequencer.running());
  EXPECT_EQ(panel.total, 3);
  // All three rounds were judged on row 5, so the map has one entry although the total is 3.
  EXPECT_EQ(panel.verdicts.size(), 1u);
  sequencer.stop();
  EXPECT_FALSE(sequencer.running());
  EXPECT_EQ(sequencer.cur_test, 0);
}

// The choice between one step and the whole plan is looked at again when a step finishes, so a
// change made halfway through a step decides what follows it.
TEST_F(SequencerTest, ModeReadAtTheEndOfEachStep) {
  sequencer.start(handle);
  ticks(2);
  panel.whole = false;  // "Одиночный" during step 1: the run ends after it
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(panel.total, 1);

  panel.row = 21;
  sequencer.start(handle);
  ticks(1);
  panel.whole = true;  // "Полный" during step 21: steps 22 and 23 follow
  run();
  // Steps 21, 22 and 23. A start sets the counters back, otherwise the step of the first run would
  // make this 4.
  EXPECT_EQ(panel.total, 3);
  EXPECT_EQ(panel.verdicts.count(23), 1u);
}

TEST_F(SequencerTest, StopWithOutputsOn_LeavesThemOnAndTheNextStartClearsThem) {
  sequencer.start(handle);
  ticks(2);  // rest check, outputs on
  ASSERT_EQ(board->outputs(), TEST_PLAN[0].output_mask);
  // Taken just before stop(), so the comparison sees only what stop() itself would send.
  const auto sent = commands_sent();
  sequencer.stop();
  EXPECT_EQ(commands_sent(), sent) << "a stop sends nothing";
  EXPECT_EQ(board->outputs(), TEST_PLAN[0].output_mask);
  EXPECT_EQ(sequencer.test_state, TEST_CHECK_ACTIVE) << "kept until the next start";
  // The outputs go off through the all-off command that begins each run, not through the state
  // left behind by the stopped one.
  sequencer.start(handle);
  EXPECT_EQ(board->outputs(), 0u);
}

// An input active at rest gives the verdict on the first tick and skips both the switch-on and the
// active check. The second tick sends the switch-off, so the step ends after two ticks instead of
// four.
TEST_F(SequencerTest, RestCheckFailure_TwoTicksOutputsNeverOnSwitchOffStillSent) {
  board->harness().short_input(InputGroup::Inputs1, 0, true);  // step 1's input, active at rest
  panel.whole = false;
  sequencer.start(handle);
  // Comes after start(), whose own all-off is a port clear too and would otherwise be counted
  // below.
  hid.clear_transfers();
  ticks(1);
  EXPECT_EQ(panel.verdicts[1], "ОШИБКА");
  EXPECT_EQ(sequencer.test_state, TEST_OUTPUT_OFF);
  ticks(1);
  EXPECT_FALSE(sequencer.running());
  EXPECT_EQ(commands_sent(CMD_PORT_SET), 0);
  EXPECT_EQ(commands_sent(CMD_PORT_CLEAR), 1);
  EXPECT_EQ(panel.errors, 1);
}

// A fault fails exactly the steps that look at the faulty line.
TEST_F(SequencerTest, HarnessFaults_FailExactlyTheStepsThatUseTheLine) {
  // Runs the whole plan with one fault in the harness; returns the steps that failed.
  const auto failing_steps = [this](const std::function<void(LoopbackHarness&)>& fault) {
    // Faults stay in the harness until cleared; without this each call would add its fault to the
    // earlier ones.
    board->harness().clear_faults();
    fault(board->harness());
    panel.verdicts.clear();
    sequencer.start(handle);
    run();
    std::set<int> failing;
    for (const auto& [row, verdict] : panel.verdicts) {
      if (verdict == "ОШИБКА")
        failing.insert(row);
    }
    // Each failing step is counted once, and the counter starts from zero with each run.
    EXPECT_EQ(panel.errors, static_cast<int>(failing.size()));
    return failing;
  };
  // An extra active input fails every step that reads its group, and no other.
  std::set<int> reading_group1, reading_group2;
  for (int n = 1; n <= 23; ++n) {
    // A mask of zero means that the step does not read the group, so a fault there cannot reach
    // it.
    if (TEST_PLAN[n - 1].input1_mask != 0)
      reading_group1.insert(n);
    if (TEST_PLAN[n - 1].input2_mask != 0)
      reading_group2.insert(n);
  }
  // The short is there at rest already, so it fails each step that reads the group, whichever bits
  // the step expects.
  EXPECT_EQ(failing_steps([](auto& h) { h.short_input(InputGroup::Inputs1, 1, true); }),
            reading_group1);
  EXPECT_EQ(failing_steps([](auto& h) { h.short_input(InputGroup::Inputs2, 19, true); }),
            reading_group2);
  // A broken line fails only the step it belongs to, also when the step's other group is clear.
  for (std::size_t line = 0; line < LoopbackHarness::line_count(); ++line) {
    const auto users = LoopbackHarness::steps_using_line(line);
    EXPECT_EQ(failing_steps([line](auto& h) { h.break_line(line, true); }),
              std::set<int>(users.begin(), users.end()))
        << "line " << line;
  }
}

TEST_F(SequencerTest, RefusedSwitchOff_RepeatedWithoutASecondVerdict) {
  panel.whole = false;
  sequencer.start(handle);
  // Rest check, outputs on, active check: the verdict is given and only the switch-off is left,
  // which is refused from here on.
  ticks(3);
  board->refuse_command(CMD_PORT_CLEAR);
  ticks(2);
  EXPECT_EQ(sequencer.test_state, TEST_OUTPUT_OFF);
  // Both refused ticks repeated the switch-off alone; judging again would have raised the total to
  // 2 or 3.
  EXPECT_EQ(panel.total, 1);
  board->refuse_command(CMD_PORT_CLEAR, false);
  ticks(1);
  EXPECT_FALSE(sequencer.running());
  EXPECT_EQ(panel.total, 1);
}

// What a view can draw of the outputs without reading them: the accepted switches only.
TEST_F(SequencerTest, SwitchedOutputs_ReportedOnceAccepted_FollowTheBoard) {
  // Puts some outputs on beforehand, so that the all-off at the start has something to switch off
  // on the board.
  ASSERT_TRUE(SendCommand(handle, {CMD_PORT_SET, PORT_OUTPUTS, TEST_PLAN[5].output_mask}));
  sequencer.start(handle);
  EXPECT_EQ(panel.outputs, 0u) << "the all-off at the start";
  board->refuse_command(CMD_PORT_SET);
  // The first tick passes the rest check; the other two try the switch-on, are refused and leave
  // the state where it is.
  ticks(3);
  EXPECT_EQ(sequencer.test_state, TEST_OUTPUT_ON);
  EXPECT_EQ(panel.outputs, 0u);
  board->refuse_command(CMD_PORT_SET, false);
  // The whole plan needs 92 ticks and a few were spent above, so 200 is reached only by a run that
  // is stuck.
  for (int tick = 0; sequencer.running() && tick < 200; ++tick) {
    sequencer.tick(handle);
    ASSERT_EQ(panel.outputs, board->outputs()) << "tick " << tick;
  }
  EXPECT_FALSE(sequencer.running());
}

TEST_F(SequencerTest, FailedReads_LeaveTheStateAndRepeatTheWork) {
  sequencer.start(handle);
  board->refuse_command(CMD_PORT_READ);
  ticks(3);
  EXPECT_EQ(sequencer.test_state, TEST_CHECK_REST);
  EXPECT_EQ(panel.step_writes, 3) << "the step number is written at every rest-check tick";
  EXPECT_TRUE(panel.verdicts.empty());
}

TEST_F(SequencerTest, BoardUnpluggedMidRun_FreezesThenGoesOnWhereItStood) {
  sequencer.start(handle);
  // Leaves the run with the outputs on and the active check due, the state it must still be in
  // after the board returns.
  ticks(2);
  hid.unplug(board_id);
  IdentifyBoard(handle, doRemove);
  // Counted after the removal was handled, so only transfers made by the ticks could change it.
  const auto transfers = hid.transfer_count();
  ticks(5);
  EXPECT_EQ(hid.transfer_count(), transfers) << "nothing is sent while not connected";
  EXPECT_EQ(sequencer.test_state, TEST_CHECK_ACTIVE);
  EXPECT_EQ(panel.total, 0) << "counters still shown";
  hid.plug(board_id);
  IdentifyBoard(handle, doInsert);
  ticks(1);
  EXPECT_EQ(sequencer.test_state, TEST_OUTPUT_OFF);
  EXPECT_EQ(panel.total, 1);
}

// Inverted polarity: active inputs read 1. The shipped plan has no such step; this one does.
TEST(SequencerPolarity, InvertedGroupJudgesOnesAsActive) {
  struct Case {
    const char* name;
    const char* rest;    // group-1 image at rest
    // Empty when the rest check already fails: the outputs then never go on and no second read
    // takes place.
    const char* active;  // group-1 image with the outputs on
    const char* verdict;
  };
  for (const Case& c : {Case{"Passes", "00 00 00 00", "01 00 00 00", "ПРОЙДЕН"},
                        Case{"ActiveAtRest", "01 00 00 00", "", "ОШИБКА"},
                        Case{"ExtraActive", "00 00 00 00", "03 00 00 00", "ОШИБКА"}}) {
    std::array<TTest, kTestStepCount> plan = TEST_PLAN;
    // Output bit 0x08 drives input bit 0x01, group 2 is not read, and group 1 is inverted. An
    // image of 00 is therefore rest and 01 is the expected answer; 03 has bit 0x02 active as well
    // and fails.
    plan[0] = {0x08, 0x01, 0, PARAM_INPUT1_INVERTED, "", ""};
    ScriptedHidPlatform hid;
    ScopedHidBinding binding{hid};
    const THandle handle = hid.open("board");
    // Filled in by hand in place of an identification, whose transfers the script would otherwise
    // have to list.
    app_dev = {true, kBoardVendorId, kBoardProductId, DEVCODE_APP_OLD, 0, 0};
    FakePanel panel;
    panel.whole = false;
    TestSequencer sequencer(panel);
    sequencer.set_plan(plan);
    sequencer.set_read_pause(std::chrono::microseconds(0));

    hid.expect_set("00 55 0A 01 00 00 00 FF FF FF FF");
    hid.expect_set("00 55 09 02");
    hid.expect_get(std::string("00 ") + c.rest);
    // The script follows the short way too: with an input active at rest, the next transfer after
    // the first read is the switch-off.
    if (*c.active != '\0') {
      hid.expect_set("00 55 08 01 00 00 00 08 00 00 00");
      hid.expect_set("00 55 09 02");
      hid.expect_get(std::string("00 ") + c.active);
    }
    hid.expect_set("00 55 0A 01 00 00 00 08 00 00 00");
    sequencer.start(handle);
    while (sequencer.running())
      sequencer.tick(handle);
    EXPECT_EQ(panel.verdicts[1], c.verdict) << c.name;
    // A verdict alone would not show a left-out transfer, such as a switch-off that was never
    // sent.
    hid.verify_all_used();
    hid.close(handle);
  }
}

TEST(SequencerSpeed, IntervalIsMaxPlusMinMinusPosition) {
  EXPECT_EQ(TestInterval(20, 500, 500), 20);
  // The ends are swapped: the highest position gives the shortest interval. At position 100 it is
  // 500 + 20 - 100 = 420.
  EXPECT_EQ(TestInterval(20, 500, 20), 500);
  EXPECT_EQ(TestInterval(20, 500, 100), 420);
}

}  // namespace
