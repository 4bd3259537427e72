// The window's runs in the test history: what a run leaves in the store, how a stopped or
// cut-short run is kept, what a store that cannot be written does to the window, and the history
// window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "emulated_hid_platform.h"
#include "emulated_window_setup.h"
#include "harness_fault.h"
#include "history_store.h"
#include "history_window.h"
#include "tag.h"
#include "unit1.h"

namespace {

namespace fs = std::filesystem;

class WindowHistoryTest : public ::testing::Test, protected EmulatedWindowSetUp {
 protected:
  WindowHistoryTest() {
    store = fs::path(::testing::TempDir()) /
            ("window_history_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite");
    fs::remove(store);
  }
  ~WindowHistoryTest() override {
    form.reset();
    fs::remove(store);
  }

  void open_window(const std::string& uri) {
    board_id = hid.add_board();
    form = std::make_unique<TMainForm>(nullptr, std::string{}, HistoryOptions{true, uri, true});
    form->Timer1Timer();
    form->Button1Click();  // test mode
    form->Timer1Timer();
    ASSERT_EQ(Tag(form->Button1), 1);
  }
  // Ticks the run to its end, or `limit` ticks.
  void run(int limit = 200) {
    form->Button2Click();
    for (int tick = 0; form->Timer2->isActive() && tick < limit; ++tick)
      form->Timer2Timer();
  }
  std::vector<SelfTestRun> kept() {
    auto opened = OpenHistoryStore(store.string());
    EXPECT_TRUE(opened) << opened.error().message;
    auto runs = opened.value()->query_runs({});
    EXPECT_TRUE(runs);
    return runs.value();
  }

  EmulatedHidPlatform::DeviceId board_id = -1;
  fs::path store;
  std::unique_ptr<TMainForm> form;
};

TEST_F(WindowHistoryTest, FinishedRuns_KeptWithStepsImagesAndFindings) {
  open_window(store.string());
  run();
  ApplyHarnessFault(hid.board(board_id).harness(), *ParseHarnessFault("break:13:2.4", nullptr));
  run();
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
  EXPECT_EQ(passed.settle_ms, form->Timer2->interval());
  ASSERT_EQ(passed.steps.size(), 23u);
  EXPECT_EQ(passed.steps[0].rest_image1, 0x0C1FFFFFu);
  EXPECT_EQ(passed.steps[0].active_image1, 0x0C1FFFFEu);
  EXPECT_TRUE(passed.findings.empty());
  EXPECT_EQ(failed.steps[12].result, StepVerdict::Fail);
  ASSERT_EQ(failed.findings.size(), 1u);
  EXPECT_EQ(failed.findings[0].kind, "no_signal");
  EXPECT_TRUE(form->HistoryNote->text().isEmpty());

  form->ShowHistory();
  ASSERT_NE(form->history_window(), nullptr);
  EXPECT_EQ(form->history_window()->runs_table()->rowCount(), 2);
  EXPECT_EQ(form->history_window()->steps_table()->rowCount(), 23) << "the newest run's steps";
}

TEST_F(WindowHistoryTest, StoppedRun_KeptAsAborted_LoopedOneByItsVerdicts) {
  open_window(store.string());
  run(10);  // stopped after two steps
  form->Button2Click();
  form->CheckBox1->setChecked(true);
  run(23 * 4 + 8);  // a whole pass and two steps of the next
  form->Button2Click();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].result, RunResult::Aborted);
  EXPECT_NE(runs[1].note.value_or("").find("остановлен оператором"), std::string::npos);
  EXPECT_EQ(runs[0].result, RunResult::Pass);
  EXPECT_EQ(runs[0].steps.size(), 25u);
}

TEST_F(WindowHistoryTest, WindowClosedMidRun_KeptAsAborted) {
  open_window(store.string());
  run(6);
  form->close();
  const std::vector<SelfTestRun> runs = kept();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].result, RunResult::Aborted);
  EXPECT_NE(runs[0].note.value_or("").find("окно закрыто"), std::string::npos);
}

TEST_F(WindowHistoryTest, UnwritableStore_VerdictShown_TopBarSaysNotKept) {
  open_window("/proc/no/history.sqlite");
  run();
  EXPECT_EQ(form->Label38->text(), "23");
  EXPECT_EQ(form->StringGridCell(3, 23), "ПРОЙДЕН");
  EXPECT_TRUE(form->HistoryNote->text().startsWith(QStringLiteral("Запись о прогоне не сохранена")))
      << form->HistoryNote->text().toStdString();
}

}  // namespace
