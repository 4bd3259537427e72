// What the window tells beyond the main form's own texts, against the emulated board: the status
// line (board removed mid-run, board silent), the verdict of a run, the grid's marks, the picture
// during a run and around the selected step, the firmware upload's outcome, input given during
// an upload, and the keyboard. TV7R45_FAILED_RUN_PNG=<file> saves the window after a failed run
// (docs/window_failed.png).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "board/test_sequencer.h"
#include "data/define.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/main_form_test_access.h"
#include "tests/support/window_driver.h"
#include "ui/dot_rings.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Access = TMainFormTestAccess;
using Transfer = EmulatedHidPlatform::Transfer;

const QColor kRed{204, 0, 0};
const QColor kGreen{0, 128, 0};
const QColor kGrey{160, 160, 160};

class OperatorViewTest : public ::testing::Test,
                         protected EmulatedWindowSetUp,
                         protected WindowDriver {
 protected:
  void open_window(std::optional<FirmwareKind> kind = FirmwareKind::MarkedApplication) {
    if (kind)
      board_id = hid.add_board(*kind);
    form = std::make_unique<TMainForm>();
  }
  BoardEmulator& board() { return hid.board(board_id); }
  THandle handle() { return Access::HidHandle(*form); }
  void fault(const char* fault_text) {
    ApplyHarnessFault(board().harness(), ParseHarnessFault(fault_text).value());
  }
  TShape* dot(const char* name) const { return form->findChild<TShape*>(name); }
  QTableWidgetItem* result(int row) const { return form->StringGrid1->item(row - 1, 3); }
  // The whole row is in the grid's view.
  bool row_in_view(int row) const {
    const QTableWidget* grid = form->StringGrid1;
    return grid->viewport()->rect().contains(grid->visualItemRect(grid->item(row - 1, 1)));
  }
  // Every word of the label within its width: a word too long for the free space is cut off.
  static bool words_fit(const QLabel* label) {
    const QFontMetrics metrics(label->font());
    const auto words = label->text().split(QRegularExpression(QStringLiteral("\\s+")));
    return std::all_of(words.begin(), words.end(), [&](const QString& word) {
      return metrics.horizontalAdvance(word) <= label->contentsRect().width();
    });
  }
  void show_window() {
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  EmulatedHidPlatform::DeviceId board_id = -1;
};

// ---- Board removed mid-run ------------------------------------------------------------------

struct ReplugCase {
  const char* name;
  bool other_board;  // another board is plugged in instead
  const char* resumed_status;
  const char* errors;  // the step under way finds the other board's outputs off
  const char* verdict;
  const char* mark;
  const char* note;
};

class RemovalTest : public OperatorViewTest, public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(RemovalTest, PausedLineWhileAway_VerdictMarked_NoteForTheHistory) {
  const ReplugCase& c = GetParam();
  open_window();
  to_test_mode();
  form->Button2Click();
  ticks(6);  // step 2 under way, its outputs on
  EXPECT_TRUE(text("run_status").isEmpty());
  EXPECT_TRUE(form->RunNote().isEmpty());

  hid.unplug(board_id);
  deliver_events();
  EXPECT_EQ(text("run_status"), "прогон приостановлен: плата отключена, шаг 2");
  EXPECT_TRUE(label("run_status")->isVisibleTo(form.get()));
  EXPECT_TRUE(words_fit(label("run_status")));
  EXPECT_TRUE(picture_dimmed());
  // The form's own texts stand still, as the run's poll is off.
  EXPECT_EQ(form->StaticText7->text(), "подключен");
  EXPECT_EQ(form->Button2->text(), "СТОП");
  ticks(20);
  EXPECT_EQ(text("run_status"), "прогон приостановлен: плата отключена, шаг 2");

  if (c.other_board) {
    hid.add_board();
    deliver_events();
    ASSERT_TRUE(app_dev.connected);
    ASSERT_TRUE(SendCommand(handle(), {CMD_SET_MODE, 0, MODE_TEST}));
  } else {
    hid.plug(board_id);  // the board kept its mode and outputs
    deliver_events();
  }
  EXPECT_EQ(text("run_status"), c.resumed_status);
  EXPECT_TRUE(picture_live());

  run_to_end();
  EXPECT_EQ(form->Label40->text(), c.errors);
  EXPECT_EQ(text("run_verdict"), c.verdict);
  EXPECT_EQ(text("run_mark"), c.mark);
  EXPECT_TRUE(label("run_mark")->isVisibleTo(form.get()));
  for (const char* name : {"run_verdict", "run_details", "run_mark"})
    EXPECT_TRUE(words_fit(label(name))) << name;
  // Stacked in the free space under the slider, one below the other.
  EXPECT_GT(label("run_verdict")->y(), form->TrackBar1->geometry().bottom());
  EXPECT_GE(label("run_mark")->y(), label("run_details")->geometry().bottom());
  EXPECT_TRUE(form->Panel2->contentsRect().contains(label("run_mark")->geometry()));
  EXPECT_EQ(form->RunNote(), c.note);
  EXPECT_EQ(label("run_verdict")->toolTip(), c.note);
  EXPECT_TRUE(text("run_status").isEmpty());

  // The next run starts clean.
  form->Button2Click();
  EXPECT_TRUE(form->RunNote().isEmpty());
  EXPECT_TRUE(text("run_verdict").isEmpty());
  EXPECT_TRUE(text("run_mark").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replug, RemovalTest,
    ::testing::Values(
        ReplugCase{"SameBoard", false, "прогон продолжен после отключения платы", "0", "ГОДЕН",
                   "прерывался: плата отключалась",
                   "прогон приостанавливался (шаг 2): плата отключалась"},
        ReplugCase{"AnotherBoard", true, "прогон продолжен на другой плате", "1", "БРАК",
                   "прерывался: плата отключалась\nпродолжен на другой плате",
                   "прогон приостанавливался (шаг 2): плата отключалась; продолжен на другой "
                   "плате: серийный номер EMU1000 → EMU1001, путь sim:/board0 → sim:/board1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Silent board ---------------------------------------------------------------------------

struct SilenceCase {
  const char* name;
  bool during_run;
  const char* line;
};

class SilenceTest : public OperatorViewTest, public ::testing::WithParamInterface<SilenceCase> {
 protected:
  // A poll tick, or a test tick while the run lasts.
  void exchange() {
    if (GetParam().during_run) {
      form->Timer2Timer();
    } else {
      form->Timer1Timer();
    }
  }
};

TEST_P(SilenceTest, ToldAfterThreeEmptyExchanges_ClearedByTheFirstAnswer) {
  open_window();
  to_test_mode();
  if (GetParam().during_run)
    form->Button2Click();

  if (!GetParam().during_run) {
    // Refused port reads leave the poll's other reads: the board still answers.
    board().refuse_command(CMD_PORT_READ);
    for (int i = 0; i < 5; ++i)
      exchange();
    EXPECT_TRUE(text("run_status").isEmpty());
    board().refuse_command(CMD_PORT_READ, false);
  }

  board().set_silent(true);
  exchange();
  exchange();
  EXPECT_TRUE(text("run_status").isEmpty());
  EXPECT_TRUE(picture_live());
  exchange();
  EXPECT_EQ(text("run_status"), GetParam().line);
  EXPECT_TRUE(picture_dimmed());
  EXPECT_EQ(form->StaticText7->text(), "подключен") << "the form's status text stays";
  exchange();
  EXPECT_EQ(text("run_status"), GetParam().line);

  board().set_silent(false);
  exchange();
  EXPECT_TRUE(text("run_status").isEmpty());
  EXPECT_TRUE(picture_live());
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, SilenceTest,
    ::testing::Values(SilenceCase{"Poll", false, "плата не отвечает"},
                      SilenceCase{"Run", true, "прогон приостановлен: плата не отвечает, шаг 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Verdict of a run -----------------------------------------------------------------------

struct VerdictCase {
  const char* name;
  std::vector<const char*> faults;
  int single_row;  // 0: the whole plan
  int stop_after;  // 0: the run ends by itself; else ticks before "СТОП"
  const char* verdict;
  const char* details;
};

class VerdictTest : public OperatorViewTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(VerdictTest, OneLargeWordAndTheFailedSteps) {
  const VerdictCase& c = GetParam();
  open_window();
  to_test_mode();
  for (const char* fault_text : c.faults)
    fault(fault_text);
  if (c.single_row != 0) {
    form->RadioButton2->setChecked(true);
    form->StringGrid1->selectRow(c.single_row - 1);
  }
  form->Button2Click();
  EXPECT_TRUE(text("run_verdict").isEmpty()) << "no verdict while the run lasts";
  if (c.stop_after != 0) {
    ticks(c.stop_after);
    form->Button2Click();
  } else {
    run_to_end();
  }
  EXPECT_EQ(text("run_verdict"), c.verdict);
  EXPECT_EQ(text("run_details"), c.details);
  EXPECT_TRUE(text("run_mark").isEmpty());
  EXPECT_TRUE(form->RunNote().isEmpty());
  if (!text("run_verdict").isEmpty()) {
    EXPECT_GT(label("run_verdict")->font().pixelSize(), 2 * form->font().pixelSize() - 4);
    EXPECT_EQ(label("run_verdict")->palette().color(QPalette::WindowText),
              c.faults.empty() ? kGreen : kRed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, VerdictTest,
    ::testing::Values(
        VerdictCase{"Clean", {}, 0, 0, "ГОДЕН", "пройдены все 23 шага"},
        VerdictCase{
            "TwoStepsFail", {"break:9:1.11", "break:13:1.26"}, 0, 0, "БРАК", "ошибки: шаги 9, 13"},
        VerdictCase{"OneStep", {}, 5, 0, "", "шаг 5 пройден"},
        VerdictCase{"OneStepFails", {"break:9:1.11"}, 9, 0, "БРАК", "ошибки: шаг 9"},
        VerdictCase{"StoppedEarly", {}, 0, 10, "", "пройдено шагов: 2 из 23"},
        VerdictCase{"StoppedAtOnce", {}, 0, 1, "", "прогон остановлен до первой проверки"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Result grid ----------------------------------------------------------------------------

TEST_F(OperatorViewTest, Grid_ColoursStaleVerdictsStepUnderWayAndScrolling) {
  open_window();
  show_window();
  to_test_mode();
  ASSERT_FALSE(row_in_view(13)) << "the default height shows the first rows only";
  fault("break:13:1.26");
  form->Button2Click();
  run_to_end();
  EXPECT_EQ(result(13)->foreground().color(), kRed);
  EXPECT_TRUE(result(13)->font().bold());
  EXPECT_EQ(result(12)->foreground().color(), kGreen);
  EXPECT_TRUE(row_in_view(13)) << "the failed row is brought into view";
  EXPECT_EQ(form->StringGridRow(), 1) << "without moving the selection";
  if (const QString file = qEnvironmentVariable("TV7R45_FAILED_RUN_PNG"); !file.isEmpty()) {
    form->Timer1Timer();  // the status block as the poll shows it after the run
    deliver_events();
    EXPECT_TRUE(form->grab().save(file, "PNG"));
  }

  // A new run: every verdict is from the last one until this run gives its own.
  board().harness().clear_faults();
  form->Button2Click();
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(result(row)->foreground().color(), kGrey) << row;
  const QColor selection = form->StringGrid1->palette().color(QPalette::Highlight);
  int shown_step = 0;
  while (form->Timer2->isActive()) {
    form->Timer2Timer();
    const int step = form->Label42->text().toInt();
    if (step == shown_step)
      continue;
    shown_step = step;
    // The step under way: its number tinted, unlike the selection, and its row in view.
    const QTableWidgetItem* number = form->StringGrid1->item(step - 1, 0);
    EXPECT_NE(number->background().color(), selection) << step;
    EXPECT_NE(number->background(), form->StringGrid1->item(step % 23, 0)->background()) << step;
    EXPECT_TRUE(row_in_view(step)) << step;
    if (step > 1) {
      EXPECT_EQ(result(step - 1)->foreground().color(), kGreen) << "this run's verdict";
    }
    if (step < 23) {
      EXPECT_EQ(result(step + 1)->foreground().color(), kGrey) << "the last run's verdict";
    }
  }
  EXPECT_EQ(shown_step, 23);
  EXPECT_EQ(result(13)->foreground().color(), kGreen);
  EXPECT_EQ(result(13)->text(), "ПРОЙДЕН");
  EXPECT_EQ(form->StringGrid1->item(22, 0)->background(),
            form->StringGrid1->item(0, 0)->background())
      << "no step is marked once the run is over";
  EXPECT_EQ(form->StringGridRow(), 1);
}

// ---- The picture ----------------------------------------------------------------------------

// The sequencer's panel as a bare test would give it: nothing drawn.
struct BarePanel final : HeadlessTestPanel {
  bool whole_plan() const override { return true; }
  bool repeat() const override { return false; }
  int selected_row() const override { return 1; }
  void show_verdict(int, bool) override {}
  void enable_mode_and_speed(bool) override {}
};

bool SameTransfers(const std::vector<Transfer>& a, const std::vector<Transfer>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.kind == y.kind && x.device == y.device && x.report == y.report && x.ok == y.ok;
  });
}

TEST_F(OperatorViewTest, Picture_ShowsTheImagesTheRunReads_WithNoTransferOfItsOwn) {
  open_window();
  to_test_mode();
  hid.record_transfers(true);
  form->Button2Click();
  ticks(3);  // step 1: rest check, outputs on, inputs read with the outputs on
  EXPECT_EQ(dot("Shape18")->brush_color(), QColor(255, 0, 0)) << "X2 position 4: step 1's output";
  EXPECT_EQ(dot("Shape39")->brush_color(), kGreen) << "X5 position 10: its input";
  EXPECT_EQ(dot("Shape19")->brush_color(), QColor(255, 255, 255));
  // The box follows its dot, silently: the transfers below are the bare sequencer's alone.
  EXPECT_TRUE(form->findChild<QCheckBox*>("CheckBox18")->isChecked());
  EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBox19")->isChecked());
  ticks(1);  // outputs off
  EXPECT_EQ(dot("Shape18")->brush_color(), QColor(255, 255, 255));
  EXPECT_FALSE(form->findChild<QCheckBox*>("CheckBox18")->isChecked());
  run_to_end();
  const std::vector<Transfer> window_run = hid.transfers();

  // The same run by a bare sequencer on the same board: the same transfers, byte for byte.
  BarePanel panel;
  TestSequencer bare(panel);
  hid.clear_transfers();
  bare.start(handle());
  for (int tick = 0; bare.running() && tick < 500; ++tick)
    bare.tick(handle());
  ASSERT_FALSE(window_run.empty());
  EXPECT_EQ(window_run.size(), hid.transfers().size());
  EXPECT_TRUE(SameTransfers(window_run, hid.transfers()));
}

TEST_F(OperatorViewTest, Picture_RingsTheSelectedStepsDots_DimmedWithoutTheBoard) {
  open_window(std::nullopt);
  EXPECT_TRUE(picture_dimmed());
  board_id = hid.add_board();
  deliver_events();
  form->Timer1Timer();
  EXPECT_TRUE(picture_live());

  const auto* rings = form->findChild<DotRings*>();
  ASSERT_NE(rings, nullptr);
  const auto ringed = [rings] {
    std::set<QString> names;
    for (const QWidget* dot : rings->ringed())
      names.insert(dot->objectName());
    return names;
  };
  form->StringGrid1->selectRow(3);  // step 4: outputs X2 2 and X5 3, input X5 7
  EXPECT_EQ(ringed(), (std::set<QString>{"Shape16", "Shape32", "Shape36"}));
  form->StringGrid1->selectRow(7);  // step 8: output X3 6, inputs X1 8 and X1 14
  EXPECT_EQ(ringed(), (std::set<QString>{"Shape27", "Shape8", "Shape14"}));
  // The rings take no click: what lies under them gets it.
  EXPECT_EQ(form->Panel3->childAt(form->findChild<QWidget*>("Shape27")->geometry().center()),
            form->findChild<QWidget*>("Shape27"));

  hid.unplug(board_id);
  deliver_events();
  EXPECT_TRUE(picture_dimmed());
}

// ---- Firmware upload ------------------------------------------------------------------------

struct UploadCase {
  const char* name;
  std::function<void(BoardEmulator&)> prepare;
  const char* line_after;  // once the board is back, or at once when the upload failed
  QColor colour;
};

class UploadTest : public OperatorViewTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, PercentOnTheBar_WarningBesideIt_TheEndStated) {
  const UploadCase& c = GetParam();
  open_window(FirmwareKind::Bootloader);
  form->Timer1Timer();
  c.prepare(board());
  QString during;
  QString bar_text;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    if (value == 50) {
      during = text("upload_line");
      bar_text = form->ProgressBar1->text();
    }
  });
  form->Button3Click();
  if (!board().received_image().empty()) {
    EXPECT_EQ(during, "идёт запись прошивки: не отключайте плату");
    EXPECT_EQ(bar_text, "50 %");
  }
  deliver_events();  // the restart, if any
  form->Timer1Timer();
  EXPECT_EQ(text("upload_line"), c.line_after);
  EXPECT_TRUE(label("upload_line")->isVisibleTo(form.get()));
  EXPECT_EQ(label("upload_line")->palette().color(QPalette::WindowText), c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, UploadTest,
    ::testing::Values(UploadCase{"Written", [](BoardEmulator&) {}, "записана версия 1.0.9", kGreen},
                      UploadCase{"HeaderRefused",
                                 [](BoardEmulator& b) { b.refuse_command(CMD_BEGIN_UPDATE); },
                                 "запись не удалась на 0 %: плата не приняла данные", kRed},
                      UploadCase{"BackWithAnotherVersion",
                                 [](BoardEmulator& b) { b.set_update_version(0x00010008); },
                                 "запись не удалась: плата вернулась с версией 1.0.8, а не 1.0.9",
                                 kRed}),
    [](const auto& info) { return std::string(info.param.name); });

// Clicks and keys that wait while the upload runs are dropped; the same input outside an upload
// is carried out, so the test would see it.
TEST_F(OperatorViewTest, Upload_InputGivenMeanwhileIsDropped) {
  open_window(FirmwareKind::Bootloader);
  show_window();
  form->Timer1Timer();
  QCheckBox* box = form->findChild<QCheckBox*>("CheckBox16");
  int shortcuts = 0;
  QObject::connect(form->findChild<QShortcut*>("start_stop_shortcut"), &QShortcut::activated,
                   [&shortcuts] { ++shortcuts; });
  const auto post_input = [&] {
    const QPointF at = box->rect().center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(
          box, new QMouseEvent(type, at, box->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                               Qt::NoModifier));
    }
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QCoreApplication::postEvent(form->StringGrid1,
                                  new QKeyEvent(type, Qt::Key_Down, Qt::NoModifier));
      QCoreApplication::postEvent(form->StringGrid1,
                                  new QKeyEvent(type, Qt::Key_F5, Qt::NoModifier));
    }
  };

  bool posted = false;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    if (value > 0 && !posted) {
      posted = true;
      post_input();
    }
  });
  form->Button3Click();
  ASSERT_TRUE(posted);
  deliver_events();
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(form->StringGridRow(), 1);
  EXPECT_EQ(shortcuts, 0);

  post_input();
  deliver_events();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(form->StringGridRow(), 2);
  EXPECT_EQ(shortcuts, 1);
}

// ---- Keyboard -------------------------------------------------------------------------------

TEST_F(OperatorViewTest, Keyboard_ShortcutStartsAndStops_TabRunsDownTheTestPanel) {
  open_window();
  to_test_mode();
  show_window();
  EXPECT_TRUE(form->Button2->toolTip().contains("F5")) << form->Button2->toolTip().toStdString();

  // Down the test panel, from the top: a few presses to "ПУСК", then the slider and the grid.
  form->RadioButton1->setFocus();
  std::vector<QString> path{QApplication::focusWidget()->objectName()};
  while (path.size() < 8 && path.back() != "StringGrid1") {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    path.push_back(QApplication::focusWidget()->objectName());
  }
  EXPECT_EQ(path.front(), "RadioButton1");
  const auto start = std::find(path.begin(), path.end(), "Button2");
  ASSERT_NE(start, path.end());
  EXPECT_LE(start - path.begin(), 3);
  int last_y = -1;
  for (const QString& name : path) {
    const QWidget* widget = form->findChild<QWidget*>(name);
    if (widget->parentWidget() != form->Panel2)
      continue;
    EXPECT_GT(widget->y(), last_y) << name.toStdString();
    last_y = widget->y();
  }
  EXPECT_EQ(path.back(), "StringGrid1");

  QTest::keyClick(form.get(), Qt::Key_F5);
  EXPECT_EQ(form->Button2->text(), "СТОП");
  ticks(3);
  QTest::keyClick(form->StringGrid1, Qt::Key_F5);
  EXPECT_EQ(form->Button2->text(), "ПУСК");
  EXPECT_EQ(form->StringGridRow(), 1);
}

}  // namespace
