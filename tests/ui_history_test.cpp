// The window's runs and flashes in the test history: what a run leaves in the store, how a stopped
// or cut-short run is kept, a run that went on on another board, a flash, what a store that
// cannot be written or never answers does to the window, the spool, SIGTERM and SIGHUP, and the
// history window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/close_signals.h"
#include "base/host_name.h"
#include "base/sha256.h"
#include "device/protocol.h"
#include "history/history_store.h"
#include "history/record_spool.h"
#include "history/sqlite_db.h"
#include "resources/firmware_image.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/main_form_test_access.h"
#include "ui/history_window.h"
#ifdef _WIN32
#include "tests/support/session_end.h"
#endif
#include "tests/support/stalled_store.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Access = TMainFormTestAccess;

constexpr int kWholePlan = 23;

class WindowHistoryTest : public ::testing::Test, protected EmulatedWindowSetUp {
 protected:
  ~WindowHistoryTest() override { form.reset(); }

  // The window with its history at uri, and no board.
  void open_history(const std::string& uri) {
    form = std::make_unique<TMainForm>(nullptr, std::string{}, HistoryOptions{true, uri, true});
  }
  // The window on a board, in test mode unless it runs its bootloader.
  void open_window(const std::string& uri, FirmwareKind kind = FirmwareKind::MarkedApplication) {
    board_id = hid.add_board(kind);
    open_history(uri);
    form->Timer1Timer();
    if (kind == FirmwareKind::Bootloader)
      return;
    form->Button1Click();  // test mode
    form->Timer1Timer();
    ASSERT_EQ(Tag(form->Button1), 1);
  }
  // Ticks the run to its end, or `limit` ticks.
  void run(int limit = 200) {
    form->Button2Click();
    ticks(limit);
  }
  void ticks(int limit) {
    for (int tick = 0; form->Timer2->isActive() && tick < limit; ++tick)
      form->Timer2Timer();
  }
  // The window goes, and with it its history's thread, once the records it was given are written.
  void close_window() { form.reset(); }
  std::unique_ptr<HistoryStore> open_store() {
    auto opened = OpenHistoryStore(store);
    EXPECT_TRUE(opened) << opened.error().message;
    return opened ? std::move(opened.value()) : nullptr;
  }
  std::vector<SelfTestRun> kept() {
    auto runs = open_store()->query_runs({});
    EXPECT_TRUE(runs);
    return runs ? runs.value() : std::vector<SelfTestRun>{};
  }
  std::vector<FlashRecord> flashes() {
    auto kept = open_store()->query_flashes({});
    EXPECT_TRUE(kept);
    return kept ? kept.value() : std::vector<FlashRecord>{};
  }
  HistoryWindow* show_history() {
    form->ShowHistory();
    return form->history_window();
  }
  QString history_note() const { return form->HistoryNote->text(); }

  const std::string store = data_home() + "/window.sqlite";
  EmulatedHidPlatform::DeviceId board_id = -1;
  std::unique_ptr<TMainForm> form;
};

// ---- Runs ---------------------------------------------------------------------------------

TEST_F(WindowHistoryTest, FinishedRuns_KeptWithStepsImagesAndFindings) {
  open_window(store);
  run();
  ApplyHarnessFault(hid.board(board_id).harness(), ParseHarnessFault("break:13:2.4").value());
  run();

  // The query waits behind the two records: it finds both.
  HistoryWindow* window = show_history();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(EventsUntil([&] { return !window->loading(); }));
  EXPECT_EQ(window->runs_table()->rowCount(), 2);
  EXPECT_EQ(window->steps_table()->rowCount(), 23) << "the newest run's steps";
  EXPECT_TRUE(history_note().isEmpty()) << "a record kept says nothing";
  const int settle_ms = form->Timer2->interval();

  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 2u);
  const SelfTestRun& failed = runs[0];  // newest first
  const SelfTestRun& passed = runs[1];
  EXPECT_EQ(passed.result, RunResult::Pass);
  EXPECT_EQ(failed.result, RunResult::Fail);
  EXPECT_EQ(passed.board_path, hid.path(board_id));
  EXPECT_EQ(passed.usb_serial, "EMU1000");
  EXPECT_EQ(passed.app_version, "1.0.7");
  EXPECT_TRUE(passed.simulated);
  EXPECT_EQ(passed.program, RecordingProgram::Window);
  EXPECT_EQ(passed.station, StationName()) << "as the command line names it: one PC, one station";
  EXPECT_EQ(passed.coverage, RunCoverage::Plan);
  EXPECT_EQ(passed.repetitions, 1);
  EXPECT_FALSE(passed.uid.empty());
  EXPECT_NE(passed.uid, failed.uid);
  EXPECT_EQ(passed.settle_ms, settle_ms);
  ASSERT_EQ(passed.steps.size(), 23u);
  EXPECT_EQ(passed.steps[0].rest_image1, 0x0C1FFFFFu);
  EXPECT_EQ(passed.steps[0].active_image1, 0x0C1FFFFEu);
  EXPECT_TRUE(passed.findings.empty());
  EXPECT_EQ(failed.steps[12].result, StepVerdict::Fail);
  ASSERT_EQ(failed.findings.size(), 1u);
  EXPECT_EQ(failed.findings[0].kind, "no_signal");
}

TEST_F(WindowHistoryTest, StoppedRun_KeptAsAborted_LoopedOneByItsVerdicts) {
  open_window(store);
  run(10);  // stopped after two steps
  form->Button2Click();
  form->CheckBox1->setChecked(true);
  run(23 * 4 + 8);  // a whole pass and two steps of the next
  form->Button2Click();
  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].result, RunResult::Aborted);
  EXPECT_EQ(runs[1].coverage, RunCoverage::Plan);
  EXPECT_NE(runs[1].note.value_or("").find("остановлен оператором"), std::string::npos);
  EXPECT_EQ(runs[0].result, RunResult::Pass);
  EXPECT_EQ(runs[0].coverage, RunCoverage::Loop);
  EXPECT_EQ(runs[0].repetitions, 2);
  ASSERT_EQ(runs[0].steps.size(), 25u);
  EXPECT_EQ(runs[0].steps[22].repetition, 1);
  EXPECT_EQ(runs[0].steps[23].repetition, 2);
}

// One step, once or looped: what the run covered and how many times.
struct StepRunCase {
  const char* name;
  bool looped;
  int ticks;  // four a pass of the step
  std::size_t steps;
  int repetitions;
};

class StepRunTest : public WindowHistoryTest, public ::testing::WithParamInterface<StepRunCase> {};

TEST_P(StepRunTest, KeptAsAStepRun_WithItsPasses) {
  const StepRunCase& c = GetParam();
  open_window(store);
  form->RadioButton2->setChecked(true);
  form->CheckBox1->setChecked(c.looped);
  form->StringGrid1->setCurrentCell(4, 1);  // step 5
  run(c.ticks);
  if (form->Timer2->isActive())
    form->Button2Click();
  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].coverage, RunCoverage::Step);
  EXPECT_EQ(runs[0].result, RunResult::Pass);
  EXPECT_EQ(runs[0].repetitions, c.repetitions);
  ASSERT_EQ(runs[0].steps.size(), c.steps);
  EXPECT_EQ(runs[0].steps.back().n, 5);
  EXPECT_EQ(runs[0].steps.back().repetition, c.repetitions);
}

INSTANTIATE_TEST_SUITE_P(Runs, StepRunTest,
                         ::testing::Values(StepRunCase{"Once", false, 100, 1, 1},
                                           StepRunCase{"LoopedThreePasses", true, 12, 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowHistoryTest, WindowClosedMidRun_KeptAsAborted) {
  open_window(store);
  run(6);
  form->close();
  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].result, RunResult::Aborted);
  EXPECT_NE(runs[0].note.value_or("").find("окно закрыто"), std::string::npos);
}

// ---- An output switched by hand during a run ------------------------------------------------

// The hand's switch keeps its effect on the board, but the run says it was disturbed instead of
// blaming the board, and only what was judged before the hand is diagnosed.
struct HandSwitchCase {
  const char* name;
  const char* fault;  // none: a good board
  int ticks;          // before the click; four a step, the step's outputs on after two
  const char* details;
  std::vector<std::string> finding_kinds;
};

class HandSwitchTest : public WindowHistoryTest,
                       public ::testing::WithParamInterface<HandSwitchCase> {};

TEST_P(HandSwitchTest, RunSaidDisturbed_KeptAborted_DiagnosedOnlyBeforeTheHand) {
  const HandSwitchCase& c = GetParam();
  open_window(store);
  if (c.fault != nullptr)
    ApplyHarnessFault(hid.board(board_id).harness(), ParseHarnessFault(c.fault).value());
  run(c.ticks);
  QCheckBox* box = Access::output_check_array(*form)[2];
  ASSERT_NE(box, nullptr);
  box->click();
  EXPECT_EQ(form->findChild<QLabel*>("run_status")->text(), c.details);
  ticks(200);
  ASSERT_FALSE(form->Timer2->isActive());

  EXPECT_EQ(form->findChild<QLabel*>("run_verdict")->text(), "НАРУШЕН");
  EXPECT_EQ(form->findChild<QLabel*>("run_details")->text(), c.details);
  EXPECT_EQ(form->findChild<QLabel*>("diagnosis_summary")->text().isEmpty(),
            c.finding_kinds.empty());
  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].result, RunResult::Aborted);
  EXPECT_EQ(runs[0].note.value_or("").rfind(c.details, 0), 0u) << runs[0].note.value_or("");
  EXPECT_EQ(runs[0].steps.size(), 23u) << "every verdict is kept";
  std::vector<std::string> kinds;
  for (const FindingRecord& finding : runs[0].findings)
    kinds.push_back(finding.kind);
  EXPECT_EQ(kinds, c.finding_kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HandSwitchTest,
    ::testing::Values(HandSwitchCase{"GoodBoard_ClickedInStep2",
                                     nullptr,
                                     6,
                                     "прогон нарушен: выход 2 переключён вручную, шаг 2",
                                     {}},
                      HandSwitchCase{"BrokenWireOfStep13_ClickedInStep15",
                                     "break:13:2.4",
                                     58,
                                     "прогон нарушен: выход 2 переключён вручную, шаг 15",
                                     {"no_signal"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A run that went on on another board ----------------------------------------------------

struct BoardSwapCase {
  const char* name;
  int ticks_before;  // 4: between steps 1 and 2; 6: step 2 with its outputs on
  bool other_board;
  std::vector<int> first_steps;   // the steps each board ran
  std::vector<int> second_steps;  // empty: one record
  RunResult first_result;
  RunResult second_result;
};

class BoardSwapTest : public WindowHistoryTest,
                      public ::testing::WithParamInterface<BoardSwapCase> {};

std::vector<int> StepNumbers(const SelfTestRun& run) {
  std::vector<int> numbers;
  for (const TestStepRecord& step : run.steps)
    numbers.push_back(step.n);
  return numbers;
}

std::vector<int> Steps(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n)
    numbers.push_back(n);
  return numbers;
}

TEST_P(BoardSwapTest, EachBoardKeepsOnlyItsSteps_NonePassesWithoutTheWholePlan) {
  const BoardSwapCase& c = GetParam();
  open_window(store);
  form->Button2Click();
  ticks(c.ticks_before);
  hid.unplug(board_id);
  QCoreApplication::processEvents();
  EmulatedHidPlatform::DeviceId second = board_id;
  if (c.other_board) {
    second = hid.add_board();
    hid.board(second).set_app_version(0x00010008);
    QCoreApplication::processEvents();
    ASSERT_TRUE(app_dev.connected);
    ASSERT_TRUE(SendCommand(Access::HidHandle(*form), {CMD_SET_MODE, 0, MODE_TEST}));
  } else {
    hid.plug(board_id);
    QCoreApplication::processEvents();
  }
  ticks(500);
  ASSERT_FALSE(form->Timer2->isActive());
  close_window();

  const std::vector<SelfTestRun> runs = kept();  // newest first: the first board's is older
  ASSERT_EQ(runs.size(), c.second_steps.empty() ? 1u : 2u);
  const SelfTestRun& first = runs.back();
  EXPECT_EQ(first.board_path, hid.path(board_id));
  EXPECT_EQ(StepNumbers(first), c.first_steps);
  EXPECT_EQ(first.result, c.first_result);
  if (c.second_steps.empty())
    return;
  const SelfTestRun& then = runs.front();
  EXPECT_EQ(then.board_path, hid.path(second));
  EXPECT_EQ(then.usb_serial, "EMU1001");
  EXPECT_EQ(then.app_version, "") << "the run never read the second board's version";
  EXPECT_EQ(StepNumbers(then), c.second_steps);
  EXPECT_EQ(then.result, c.second_result);
  for (const SelfTestRun& run : runs) {
    EXPECT_NE(run.note.value_or("").find("продолжен на другой плате"), std::string::npos)
        << run.note.value_or("");
    EXPECT_EQ(run.coverage, RunCoverage::Plan);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replug, BoardSwapTest,
    ::testing::Values(
        BoardSwapCase{
            "SameBoardBack", 6, false, Steps(1, kWholePlan), {}, RunResult::Pass, RunResult::Pass},
        // Step 2's outputs were switched on on the first board: the second finds them off.
        BoardSwapCase{"OtherBoardMidStep",
                      6,
                      true,
                      {1},
                      Steps(2, kWholePlan),
                      RunResult::Aborted,
                      RunResult::Fail},
        BoardSwapCase{"OtherBoardBetweenSteps",
                      4,
                      true,
                      {1},
                      Steps(2, kWholePlan),
                      RunResult::Aborted,
                      RunResult::Aborted}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Flashes --------------------------------------------------------------------------------

struct FlashCase {
  const char* name;
  std::function<void(BoardEmulator&)> prepare;
  bool close_before_return;  // the window closes while the board restarts
  FlashResult result;
  std::optional<std::string> found_version;
};

class FlashTest : public WindowHistoryTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashTest, RecordedWithItsBoardVersionsImageAndResult) {
  const FlashCase& c = GetParam();
  open_window(store, FirmwareKind::Bootloader);
  c.prepare(hid.board(board_id));
  form->Button3Click();
  if (c.close_before_return) {
    form->close();
  } else {
    QCoreApplication::processEvents();  // the restart, if any
    form->Timer1Timer();
  }
  close_window();

  const std::vector<FlashRecord> kept = flashes();
  ASSERT_EQ(kept.size(), 1u);
  const FlashRecord& flash = kept[0];
  EmbeddedImageStream image;
  const auto bytes = image.next(static_cast<std::size_t>(image.size()), {});
  EXPECT_EQ(flash.result, c.result) << flash.message;
  EXPECT_EQ(flash.board_path, hid.path(board_id));
  EXPECT_EQ(flash.serial, "EMU1000");
  EXPECT_EQ(flash.version_before, "1.0.7") << "as the bootloader reported the application";
  EXPECT_EQ(flash.expected_version, "1.0.9");
  EXPECT_EQ(flash.found_version, c.found_version);
  EXPECT_EQ(flash.image_size, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(flash.image_sha256, Sha256Hex(bytes));
  EXPECT_EQ(flash.program, RecordingProgram::Window);
  EXPECT_TRUE(flash.simulated);
  EXPECT_GE(flash.duration_ms, 0);
  EXPECT_LE(flash.started, flash.finished);
  EXPECT_FALSE(flash.message.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FlashTest,
    ::testing::Values(
        FlashCase{"Verified", [](BoardEmulator&) {}, false, FlashResult::Verified, "1.0.9"},
        FlashCase{"HeaderRefused", [](BoardEmulator& b) { b.refuse_command(CMD_BEGIN_UPDATE); },
                  false, FlashResult::Failed, std::nullopt},
        FlashCase{"BackWithAnotherVersion",
                  [](BoardEmulator& b) { b.set_update_version(0x00010008); }, false,
                  FlashResult::Failed, "1.0.8"},
        FlashCase{"WindowClosedWhileTheBoardRestarts", [](BoardEmulator&) {}, true,
                  FlashResult::Aborted, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Stores that cannot take a record -------------------------------------------------------

struct UnwritableCase {
  const char* name;
  bool spool_writable;
  const char* note;  // how the top bar's note begins
};

class UnwritableStoreTest : public WindowHistoryTest,
                            public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableStoreTest, VerdictShown_TopBarSaysWhatBecameOfTheRecord) {
  const std::string nowhere = unmakeable_folder();
  std::optional<ScopedEnv> no_data_folder;
  if (!GetParam().spool_writable)
    no_data_folder.emplace(kDataHomeVariable, nowhere.c_str());
  open_window(nowhere + "/history.sqlite");
  run();
  EXPECT_EQ(form->Label38->text(), "23");
  EXPECT_EQ(form->StringGridCell(3, 23), "ПРОЙДЕН");
  ASSERT_TRUE(EventsUntil([&] { return !history_note().isEmpty(); }));
  EXPECT_TRUE(history_note().startsWith(QString::fromUtf8(GetParam().note)))
      << history_note().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fates, UnwritableStoreTest,
    ::testing::Values(UnwritableCase{"Spooled", true, "История недоступна, записей в очереди: 1"},
                      UnwritableCase{"Lost", false, "Запись о прогоне не сохранена в истории: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A store that accepts the connection and never answers holds up the history's thread only: the
// run's end is shown and the window's timers go on firing while that thread waits.
TEST_F(WindowHistoryTest, StalledStore_WindowKeepsTurning_HistoryWindowLoadsThenSaysWhy) {
  StalledStore stalled(kPatience);
  open_window(stalled.uri());
  form->TrackBar1->setValue(form->TrackBar1->maximum());  // the fastest ticks
  form->Button2Click();
  ASSERT_TRUE(EventsUntil([&] { return !form->Timer2->isActive(); }));
  EXPECT_EQ(form->Button2->text(), "ПУСК");
  EXPECT_EQ(form->findChild<QLabel*>("run_verdict")->text(), "ГОДЕН");

  ASSERT_TRUE(EventsUntil([&] { return stalled.connections() > 0; }));
  int polls = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, [&polls] { ++polls; });
  ASSERT_TRUE(EventsUntil([&] { return polls >= 3; }));
  // Nothing came back: the history's thread still waits on the store, which has not let go.
  EXPECT_TRUE(history_note().isEmpty());

  HistoryWindow* window = show_history();
  EXPECT_TRUE(window->loading());
  EXPECT_EQ(window->note()->text(), "Загрузка истории…");

  stalled.release();
  ASSERT_TRUE(EventsUntil([&] { return !window->loading(); }));
  EXPECT_TRUE(window->note()->text().startsWith("История недоступна: "))
      << window->note()->text().toStdString();
  EXPECT_EQ(history_note(), "История недоступна, записей в очереди: 1");
}

// ---- The spool ------------------------------------------------------------------------------

// Records left in the spool by an earlier session go on at the window's start; while the store
// cannot take them, the top bar says how many wait.
TEST_F(WindowHistoryTest, SpoolAtStart_ForwardedOrCounted) {
  const std::string spool_folder = data_home() + "/tv7r45/spool";
  const std::string nowhere = unmakeable_folder() + "/history.sqlite";
  for (const std::string& uri : {store, nowhere}) {
    auto spool = RecordSpool::Open(uri, spool_folder);
    ASSERT_TRUE(spool) << spool.error().message;
    for (int i = 0; i < 2; ++i) {
      SelfTestRun left;
      left.uid = MakeRecordUid();
      left.board_path = "sim:/earlier";
      ASSERT_TRUE(spool.value()->keep(left));
    }
  }

  open_history(nowhere);
  ASSERT_TRUE(EventsUntil([&] { return !history_note().isEmpty(); }));
  EXPECT_EQ(history_note(), "История недоступна, записей в очереди: 2");
  close_window();

  open_history(store);
  close_window();
  EXPECT_EQ(kept().size(), 2u);
}

// A record left in the spool that the store refuses for good is set aside at the window's start,
// the one after it goes on, and the top bar says how many are set aside.
TEST_F(WindowHistoryTest, RefusedRecordAtStart_SetAside_TopBarSaysSo) {
  {
    auto made = OpenHistoryStore(store);
    ASSERT_TRUE(made) << made.error().message;
    SqlStatus status;
    auto db = SqliteConnection::Open(store, status);
    ASSERT_TRUE(db) << status.message;
    status = db->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON runs WHEN NEW.board_path = 'sim:/refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused here'); END");
    ASSERT_TRUE(status.ok()) << status.message;
  }
  {
    auto spool = RecordSpool::Open(store, data_home() + "/tv7r45/spool");
    ASSERT_TRUE(spool) << spool.error().message;
    for (const char* path : {"sim:/refused", "sim:/earlier"}) {
      SelfTestRun left;
      left.uid = MakeRecordUid();
      left.board_path = path;
      ASSERT_TRUE(spool.value()->keep(left));
    }
  }
  open_history(store);
  ASSERT_TRUE(EventsUntil([&] { return !history_note().isEmpty(); }));
  EXPECT_EQ(history_note(), "Записей, не принятых историей, отложено: 1 (tv7r45-cli history sync)");
  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].board_path, "sim:/earlier");
}

// ---- SIGTERM and SIGHUP, and the end of a Windows session -------------------------------------

#ifndef _WIN32

class CloseSignalTest : public WindowHistoryTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseSignalTest, ClosesTheWindow_RunUnderWayKeptAsAborted_OutputsLeftAsTheyAre) {
  open_window(store);
  const CloseOnSignals close_on_signals(*form);
  form->show();
  run(6);  // step 2 with its outputs on
  const std::uint32_t outputs = hid.board(board_id).outputs();
  ASSERT_NE(outputs, 0u);

  std::raise(GetParam());
  ASSERT_TRUE(EventsUntil([&] { return !form->isVisible(); }));
  EXPECT_EQ(hid.board(board_id).outputs(), outputs);
  close_window();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].result, RunResult::Aborted);
  EXPECT_NE(runs[0].note.value_or("").find("окно закрыто"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });
#else
// Windows sends a window program neither: it asks the window to close, as its close box does. At
// the end of the session it only tells the window, and ends the program once it has answered.
TEST_F(WindowHistoryTest, SessionEnd_ClosesTheWindow_RunKeptBeforeWindowsIsAnswered) {
  open_window(store);
  const CloseOnSignals close_on_signals(*form, [this] { form->WaitForRecords(); });
  form->show();
  run(6);  // step 2 with its outputs on
  const std::uint32_t outputs = hid.board(board_id).outputs();
  ASSERT_NE(outputs, 0u);

  SendSessionEnd(*form);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(hid.board(board_id).outputs(), outputs);
  // Kept while the window is still there: nothing waits for it to go.
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].result, RunResult::Aborted);
  EXPECT_NE(runs[0].note.value_or("").find("окно закрыто"), std::string::npos);
}
#endif

}  // namespace
