// The window from the keyboard and what its test panel shows between runs, against the emulated
// board: F5 held down, the Tab order through the grid, where the focus starts, the last run's
// diagnosis during the next run, a summary in little room, and a run whose input group was not
// read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "data/define.h"
#include "device/protocol.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/main_form_test_access.h"
#include "ui/diagnosis_view.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

constexpr int kStartRow = 5;  // the row chosen before the keys, kept unless the case moves it

// A window on the emulated board, put in test mode by its own handlers, as an operator would.
class WindowSetUp : protected EmulatedWindowSetUp {
 protected:
  WindowSetUp() {
    form = std::make_unique<TMainForm>();
    form->Timer1Timer();
    form->Button1Click();  // to test mode
    form->Timer1Timer();
  }

  void run_test() {
    form->Button2Click();
    for (int tick = 0; form->Timer2->isActive() && tick < kTickLimit; ++tick)
      form->Timer2Timer();
    ASSERT_FALSE(form->Timer2->isActive());
  }
  QLabel* label(const char* name) const { return form->Panel2->findChild<QLabel*>(name); }

  static constexpr int kTickLimit = 400;
  EmulatedHidPlatform::DeviceId board_id = hid.add_board();
  std::unique_ptr<TMainForm> form;
};

// ---- The keyboard: a sequence of keys and the focus and row it must leave.

struct Key {
  Qt::Key key;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  int repeats = 0;  // held down: this many autorepeated presses follow the first
};

struct KeyCase {
  const char* name;
  const char* focus_before;  // object name; "" for no control (where the window starts)
  std::vector<Key> keys;
  const char* focus_after;
  int row_after;
  bool running_after;
};

class WindowKeyboardTest : public ::testing::TestWithParam<KeyCase>, protected WindowSetUp {
 protected:
  void press(const Key& key) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
    QTest::keyPress(target, key.key, key.modifiers);
    for (int i = 0; i < key.repeats; ++i) {
      target = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
      QTest::simulateEvent(target, true, key.key, key.modifiers, QString(), true);
    }
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                      key.key, key.modifiers);
  }
};

TEST_P(WindowKeyboardTest, KeysLeaveFocusRowAndRun) {
  const KeyCase& c = GetParam();
  ASSERT_EQ(Tag(form->Button1), 1) << "in test mode";
  form->StringGrid1->setCurrentCell(kStartRow - 1, 0);
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  if (*c.focus_before != '\0')
    form->findChild<QWidget*>(c.focus_before)->setFocus(Qt::TabFocusReason);
  const int speed = form->TrackBar1->value();

  for (const Key& key : c.keys)
    press(key);

  const QWidget* focus = QApplication::focusWidget();
  const QString focus_name =
      focus == nullptr || focus == form.get() ? QString() : focus->objectName();
  EXPECT_EQ(focus_name.toStdString(), c.focus_after);
  EXPECT_EQ(form->StringGridRow(), c.row_after) << "the step of a single-step run";
  EXPECT_EQ(form->TrackBar1->value(), speed) << "the test speed";
  EXPECT_EQ(Tag(form->Button2), c.running_after ? 1 : 0) << "the run flag";
}

const Key kTab{Qt::Key_Tab};
const Key kBacktab{Qt::Key_Backtab, Qt::ShiftModifier};
const Key kLeft{Qt::Key_Left};

INSTANTIATE_TEST_SUITE_P(
    Keys, WindowKeyboardTest,
    ::testing::Values(
        KeyCase{"AtStart_ArrowsReachNoControl",
                "",
                {kLeft, kLeft, kLeft, kLeft, kLeft, kLeft},
                "",
                kStartRow,
                false},
        KeyCase{"AtStart_TabGoesToThePlanChoice", "", {kTab}, "RadioButton1", kStartRow, false},
        KeyCase{"FromSlider_TabEntersGrid_RowStays",
                "TrackBar1",
                {kTab},
                "StringGrid1",
                kStartRow,
                false},
        KeyCase{
            "FromGrid_TabLeavesIt_RowStays", "StringGrid1", {kTab}, "Button1", kStartRow, false},
        // Button3 waits for the bootloader: hidden, so passed over.
        KeyCase{"FromGrid_TabsOnToTheOutputBoxes",
                "StringGrid1",
                {kTab, kTab},
                "CheckBox16",
                kStartRow,
                false},
        KeyCase{"FromButton1_BacktabReturnsToGrid",
                "Button1",
                {kBacktab},
                "StringGrid1",
                kStartRow,
                false},
        KeyCase{"InGrid_ArrowChoosesRow",
                "StringGrid1",
                {Key{Qt::Key_Down}},
                "StringGrid1",
                kStartRow + 1,
                false},
        KeyCase{"F5HeldDown_StartsOnce",
                "",
                {Key{Qt::Key_F5, Qt::NoModifier, 10}},
                "",
                kStartRow,
                true},
        KeyCase{"F5HeldThenPressedAgain_Stops",
                "",
                {Key{Qt::Key_F5, Qt::NoModifier, 10}, Key{Qt::Key_F5}},
                "",
                kStartRow,
                false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// ---- What the test panel shows around runs.

class WindowRunTextsTest : public ::testing::Test, protected WindowSetUp {
 protected:
  void fault(const char* fault_text) {
    ApplyHarnessFault(hid.board(board_id).harness(), ParseHarnessFault(fault_text).value());
  }
};

TEST_F(WindowRunTextsTest, NextRunStarts_LastDiagnosisGoes) {
  fault("break:9:1.11");  // X4:A20
  run_test();
  QLabel* summary = label("diagnosis_summary");
  ASSERT_TRUE(summary->text().contains(QStringLiteral("X4\u00A0поз.\u00A03")))
      << summary->text().toStdString();

  form->Button2Click();
  ASSERT_TRUE(form->Timer2->isActive());
  EXPECT_TRUE(summary->text().isEmpty()) << summary->text().toStdString();
  EXPECT_TRUE(summary->toolTip().isEmpty());
}

// The room that the texts above leave to the summary, in lines of its font.
struct RoomCase {
  const char* name;
  int lines;
  bool whole;  // every finding on its own line
};

class DiagnosisRoomTest : public ::testing::TestWithParam<RoomCase>, protected WindowSetUp {};

TEST_P(DiagnosisRoomTest, SummaryNamesAFinding_AllInTooltip) {
  const RoomCase& c = GetParam();
  std::vector<Finding> findings(2);
  findings[0] = {
      FindingKind::NoSignal, {{1, 11, "X4:A20", "X4 поз. 3"}}, {}, {9}, "Шаг 9: нет X4:A20", {}};
  findings[1] = {
      FindingKind::NoSignal, {{2, 3, "X2:B7", "X1 поз. 5"}}, {}, {12}, "Шаг 12: нет X2:B7", {}};
  DiagnosisView view(*form->Panel2, *label("Label45"), *form->StringGrid1);
  view.show({{9, false}, {12, false}}, findings);
  // The height that c.lines lines take: more than c.lines line spacings in a face whose leading
  // is negative.
  const QString lines = QStringLiteral("X\n").repeated(c.lines - 1) + QStringLiteral("X");
  const int room =
      view.summary()->fontMetrics().boundingRect(QRect(0, 0, 92, 10000), 0, lines).height();
  view.place(QRect(6, 300, 92, room));

  const QString text = view.summary()->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Диагноз: Шаг")) ||
              text.startsWith(QStringLiteral("Диагноз:\n• Шаг")))
      << "more than the title: " << text.toStdString();
  EXPECT_EQ(text.contains(QStringLiteral("X1\u00A0поз.\u00A05")), c.whole) << text.toStdString();
  EXPECT_LE(view.summary()
                ->fontMetrics()
                .boundingRect(QRect(0, 0, 92, 10000), Qt::TextWordWrap, text)
                .height(),
            room)
      << "within its room: " << text.toStdString();
  EXPECT_TRUE(view.summary()->toolTip().contains("X2:B7"));
}

INSTANTIATE_TEST_SUITE_P(Rooms, DiagnosisRoomTest,
                         ::testing::Values(RoomCase{"OneLine", 1, false},
                                           RoomCase{"TwoLines", 2, false},
                                           RoomCase{"Plenty", 12, true}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) {
                           return std::string(info.param.name);
                         });

// A step's group read that fails: the step passes on the other group, the run is not "ГОДЕН".
struct UnreadCase {
  const char* name;
  TestState fail_in;  // TEST_NONE: every read answers
  bool good;
};

class UnreadGroupTest : public ::testing::TestWithParam<UnreadCase>, protected WindowSetUp {};

TEST_P(UnreadGroupTest, LargeVerdictOnlyWhenEveryGroupRead) {
  const UnreadCase& c = GetParam();
  int step = 0;  // the first step that reads both groups
  for (std::size_t i = 0; i < TEST_PLAN.size() && step == 0; ++i) {
    if (TEST_PLAN[i].input1_mask != 0 && TEST_PLAN[i].input2_mask != 0)
      step = static_cast<int>(i) + 1;
  }
  ASSERT_NE(step, 0);
  const TestSequencer& sequencer = TMainFormTestAccess::test_sequencer(*form);

  form->Button2Click();
  bool failed_once = c.fail_in == TEST_NONE;
  for (int tick = 0; form->Timer2->isActive() && tick < kTickLimit; ++tick) {
    if (!failed_once && sequencer.cur_test + 1 == step && sequencer.test_state == c.fail_in) {
      // Group 1 is read first: its reply lacks the marker until the read gives up.
      hid.board(board_id).drop_reply_marker(kMarkedMissBudget + 1);
      failed_once = true;
    }
    form->Timer2Timer();
  }
  ASSERT_FALSE(form->Timer2->isActive());
  ASSERT_EQ(form->StringGridCell(3, step), "ПРОЙДЕН");

  EXPECT_EQ(label("run_verdict")->text() == "ГОДЕН", c.good)
      << label("run_verdict")->text().toStdString();
  const QString details = label("run_details")->text();
  if (c.good) {
    EXPECT_EQ(details, "пройдены все 23 шага");
  } else {
    EXPECT_EQ(details, QStringLiteral("входы не прочитаны: шаг %1").arg(step));
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, UnreadGroupTest,
                         ::testing::Values(UnreadCase{"EveryReadAnswers", TEST_NONE, true},
                                           UnreadCase{"RestReadFails", TEST_CHECK_REST, false},
                                           UnreadCase{"ActiveReadFails", TEST_CHECK_ACTIVE, false}),
                         [](const ::testing::TestParamInfo<UnreadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
