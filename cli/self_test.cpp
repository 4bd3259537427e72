#include "cli/self_test.h"

#include <algorithm>
#include <thread>
#include <tuple>

#include "board/manual_control.h"
#include "board/poll.h"
#include "board/test_sequencer.h"
#include "cli/stop_request.h"
#include "data/define.h"

namespace {

using Clock = std::chrono::steady_clock;

// A tick that achieved nothing is tried again after this pause, as the window's fastest timer
// would, rather than at once.
constexpr std::chrono::milliseconds kRetryPause{20};
// Waits are cut into slices so that Ctrl-C is heard at once.
constexpr std::chrono::milliseconds kWaitSlice{50};

// Sleeps until `until`, or less when a stop is requested.
void WaitUntil(Clock::time_point until) {
  while (!StopRequested()) {
    const auto now = Clock::now();
    if (now >= until)
      return;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kWaitSlice));
  }
}

// The sequencer's view of a run without a window: it takes the verdicts and the images.
class ReportingPanel final : public HeadlessTestPanel {
 public:
  ReportingPanel(int selected_step, const StepListener& on_step, StepJournal& journal)
      : selected_step_(selected_step), on_step_(on_step), journal_(journal) {}

  void set_repetition(int repetition) { log_.set_repetition(repetition); }
  void set_single_step(bool single) { single_ = single; }

  bool whole_plan() const override { return !single_; }
  bool repeat() const override { return false; }  // repetitions are runs of their own
  int selected_row() const override { return selected_step_; }
  void show_step(int) override { log_.begin_check(); }
  void show_verdict(int row, bool passed) override {
    const StepRecord& step = log_.verdict(row, passed);
    journal_.append(step);
    if (on_step_)
      on_step_(step);
    // The journal keeps the run's verdicts; the log needs only the one at hand.
    log_.forget_steps();
  }
  void record_reading(int number, CheckPhase phase, std::uint32_t port,
                      std::uint32_t image) override {
    observations_.record(number, phase, port, image);
    log_.reading(phase, port, image);
  }

  const ObservationRecorder& observations() const { return observations_; }

 private:
  int selected_step_;
  const StepListener& on_step_;
  StepJournal& journal_;
  bool single_ = false;
  StepLog log_;
  ObservationRecorder observations_;
};

bool StillPresent(const std::string& path) {
  for (const PresentBoard& board : PresentBoards()) {
    if (board.path == path)
      return true;
  }
  return false;
}

// One run of the sequencer to its end; a failure when the board stopped answering.
CliResult<> DriveRun(TestSequencer& sequencer, THandle handle, std::chrono::milliseconds settle,
                     const std::string& path) {
  sequencer.start(handle);
  Clock::time_point last_switch = Clock::now();  // the start switched every output off
  // Since when every tick has achieved nothing; the epoch while ticks make progress.
  Clock::time_point silent_since{};
  while (sequencer.running()) {
    if (StopRequested()) {
      sequencer.stop();
      return {};
    }
    const TestState state = sequencer.test_state;
    if (state == TEST_CHECK_REST || state == TEST_CHECK_ACTIVE)
      WaitUntil(last_switch + settle);
    if (StopRequested())
      continue;
    const auto before = std::tuple(sequencer.cur_test, sequencer.test_state, sequencer.total_test);
    sequencer.tick(handle);
    const bool moved =
        before != std::tuple(sequencer.cur_test, sequencer.test_state, sequencer.total_test);
    if ((state == TEST_OUTPUT_ON || state == TEST_OUTPUT_OFF) && moved)
      last_switch = Clock::now();
    if (moved) {
      silent_since = {};
      continue;
    }
    // The sequencer repeats a state whose exchanges failed without limit; a program that a
    // script waits for must not.
    const auto now = Clock::now();
    if (silent_since == Clock::time_point{})
      silent_since = now;
    if (now - silent_since > kBoardSilenceLimit) {
      sequencer.stop();
      return Failure{ExitCode::BoardLost, StillPresent(path)
                                              ? "the board " + path + " stopped answering"
                                              : "the board " + path + " was removed"};
    }
    WaitUntil(now + kRetryPause);
  }
  return {};
}

}  // namespace

RunCoverage CoverageOf(const TestSettings& settings) {
  if (settings.step)
    return RunCoverage::Step;
  return settings.repeat > 1 ? RunCoverage::Loop : RunCoverage::Plan;
}

TestReport RunSelfTest(const PresentBoard& board, const TestSettings& settings,
                       const StepListener& on_step) {
  TestReport report;
  report.board = BoardStatus(board);
  report.dut_id = settings.dut_id;
  report.settle_ms = static_cast<int>(settings.settle.count());
  report.coverage = CoverageOf(settings);
  report.started = std::chrono::system_clock::now();
  const auto finish = [&report] {
    report.finished = std::chrono::system_clock::now();
    report.interrupted = StopRequested();
    if (report.failure || report.interrupted) {
      report.outcome = RunResult::Aborted;
    } else {
      report.outcome = report.steps.failed() > 0 ? RunResult::Fail : RunResult::Pass;
    }
    return std::move(report);
  };

  std::string journal_error;
  if (auto journal = StepJournal::Open(journal_error)) {
    report.steps = std::move(*journal);
  } else {
    report.failure = Failure{ExitCode::Usage, "the run's steps cannot be kept: " + journal_error};
    return finish();
  }

  BoardRecords records;
  if (auto opened = OpenBoard(board, records); !opened) {
    report.failure = opened.error();
    return finish();
  }
  report.board = ReadStatus(board, records);
  if (records.boot().connected) {
    report.failure = Failure{ExitCode::NoBoard, "the board " + board.path +
                                                    " runs its bootloader; the self-test needs "
                                                    "the application firmware (flash it first)"};
    return finish();
  }

  SwitchBoardMode(records.handle(), true);
  const PollReadings mode = ExchangeApplication(records.handle(), records.app(), {});
  if (!mode.state || !InTestMode(*mode.state)) {
    report.failure =
        Failure{ExitCode::BoardLost, "the board " + board.path + " did not switch to test mode"};
  } else {
    ReportingPanel panel(settings.step.value_or(1), on_step, report.steps);
    panel.set_single_step(settings.step.has_value());
    TestSequencer sequencer(panel, records.app());
    for (int repetition = 1; repetition <= settings.repeat && !StopRequested(); ++repetition) {
      panel.set_repetition(repetition);
      report.repetitions = repetition;
      if (auto ran = DriveRun(sequencer, records.handle(), settings.settle, board.path); !ran) {
        report.failure = ran.error();
        break;
      }
      // A verdict that could not be kept would leave the reports short of it: the run ends.
      if (!report.steps.error().empty()) {
        report.failure = Failure{ExitCode::Usage, report.steps.error()};
        break;
      }
    }
    report.diagnosis = Diagnose(panel.observations().observations());
  }
  // As a technician leaves a bench: every output off, then working mode; read back so that the
  // report can say so.
  SwitchBoardMode(records.handle(), false);
  const PollReadings left = ExchangeApplication(records.handle(), records.app(), {});
  report.final_state = left.state;
  report.final_outputs = left.outputs;
  return finish();
}
