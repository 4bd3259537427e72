// The window against the emulated board: identification at start and through the watcher, the
// poll's display, manual control, the self-test and the firmware update.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <memory>

#include "data/define.h"
#include "sim/emulated_hid_platform.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/main_form_test_access.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Access = TMainFormTestAccess;
using Kind = EmulatedHidPlatform::Transfer::Kind;

// Counts the paints of a widget: a bar that moves inside one handler is painted at once.
struct PaintCounter : QObject {
  // Returning false lets the event go on to the widget, so counting does not stop the painting it
  // counts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      ++count;
    return false;
  }
  int count = 0;
};

// The window takes its first look at the board in its constructor, so a test arranges the emulated
// boards first and creates the form afterwards. Ticks and clicks are made by calling the form's
// handlers directly, which keeps the tests free of real timer waits. As a member, the form is
// destroyed before the base classes.
class WindowTest : public ::testing::Test, protected EmulatedWindowSetUp {
 protected:
  // Recording starts before a window exists, so the log also holds what the window sends while it
  // opens.
  WindowTest() { hid.record_transfers(true); }

  // With nullopt no board is added and board_id stays -1, so board() may be called only after a
  // test has plugged one in itself.
  void open_window(std::optional<FirmwareKind> board_kind = FirmwareKind::MarkedApplication) {
    if (board_kind)
      board_id = hid.add_board(*board_kind);
    form = std::make_unique<TMainForm>();
  }
  BoardEmulator& board() { return hid.board(board_id); }
  THandle handle() { return Access::HidHandle(*form); }
  // Lets the watcher's queued events through, as the event loop does between ticks.
  static void deliver_events() { QCoreApplication::processEvents(); }

  // Command codes sent since the log was last cleared, in order.
  std::vector<int> commands() const {
    // Keeps the Set transfers whose report carries the command marker; other transfers stay in the
    // raw log but are left out here. A test that wants one step alone clears the log just before
    // it.
    std::vector<int> out;
    for (const auto& t : hid.transfers()) {
      if (t.kind == Kind::Set && t.report[kMarkerOffset] == kCommandMarker) {
        out.push_back(t.report[kCmdOffset]);
      }
    }
    return out;
  }
  TShape* dot(const char* name) { return form->findChild<TShape*>(name); }
  QCheckBox* box(const char* name) { return form->findChild<QCheckBox*>(name); }
  bool test_controls_enabled() const {
    return form->Button2->isEnabled() && form->RadioButton1->isEnabled() &&
           form->RadioButton2->isEnabled() && form->CheckBox1->isEnabled();
  }
  // Not the negation of test_controls_enabled(): with some controls on and others off both return
  // false, so a half-switched panel fails either check.
  bool test_controls_disabled() const {
    return !form->Button2->isEnabled() && !form->RadioButton1->isEnabled() &&
           !form->RadioButton2->isEnabled() && !form->CheckBox1->isEnabled();
  }
  // The first tick brings the button in line with the board, the click sends the mode change, and
  // the second tick reads the new state back, which is what moves the tag to 1. A failed ASSERT
  // here leaves this helper only; the calling test runs on.
  void to_test_mode() {
    form->Timer1Timer();
    form->Button1Click();
    form->Timer1Timer();
    ASSERT_EQ(Tag(form->Button1), 1);
  }

  EmulatedHidPlatform::DeviceId board_id = -1;
  std::unique_ptr<TMainForm> form;
};

// ---- Identification ---------------------------------------------------------------------------

TEST_F(WindowTest, BoardPluggedAtStart_IdentifiedBeforeTheWindowShows) {
  // No events are delivered before the checks, so the identification must have finished inside the
  // constructor.
  open_window();
  EXPECT_TRUE(app_dev.connected);
  EXPECT_EQ(app_dev.dev_code, DEVCODE_APP);
  EXPECT_NE(handle(), INVALID_HANDLE_VALUE);
  // boot_dev holds its code even with an application on the board, so the code alone does not mean
  // that a bootloader is connected.
  EXPECT_EQ(boot_dev.dev_code, DEVCODE_BOOT);
  EXPECT_EQ(form->Label47->text(), QStringLiteral("v 1.0.9."));
}

TEST_F(WindowTest, NoBoardAtStart_NothingOpenNothingSent) {
  open_window(std::nullopt);
  EXPECT_EQ(handle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(app_dev.connected);
  EXPECT_EQ(app_dev.dev_code, 0);
  form->Timer1Timer();
  // The count covers the opening as well as the tick, since the log was never cleared.
  EXPECT_EQ(hid.transfer_count(), 0u);
}

TEST_F(WindowTest, PlugAndUnplugReachTheIdentificationThroughTheWatcher) {
  open_window(std::nullopt);
  board_id = hid.add_board(FirmwareKind::UnmarkedApplication);
  EXPECT_FALSE(app_dev.connected) << "only once the event loop has run";
  deliver_events();
  EXPECT_TRUE(app_dev.connected);
  EXPECT_EQ(app_dev.dev_code, DEVCODE_APP_OLD);

  // Kept for comparison: app_dev.connected is true both before and after the decoy arrives, so
  // only a changed handle shows that the board was opened again.
  const THandle before = handle();
  const auto decoy = hid.add_decoy(0x046D, 0xC31C);
  deliver_events();
  EXPECT_TRUE(app_dev.connected);
  EXPECT_NE(handle(), before) << "reopened for the unrelated arrival";

  hid.unplug(decoy);  // any removal ends the connection until the next arrival
  deliver_events();
  EXPECT_FALSE(app_dev.connected);
  EXPECT_EQ(handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(hid.open_handle_count(), 0);
}

TEST_F(WindowTest, DevicePath_OnlyThatBoardIsIdentified) {
  // The two boards differ in kind, so whichever of boot_dev and app_dev is connected tells which
  // path was opened.
  const auto first = hid.add_board(FirmwareKind::MarkedApplication);
  const auto second = hid.add_board(FirmwareKind::Bootloader);
  form = std::make_unique<TMainForm>(nullptr, hid.path(second));
  EXPECT_TRUE(boot_dev.connected) << "the second board, not the first found";
  EXPECT_FALSE(app_dev.connected);

  // make_unique builds the new window before the assignment destroys the old one, so the old one
  // is closed first and holds no handle meanwhile.
  form->close();
  form = std::make_unique<TMainForm>(nullptr, "sim:/nothing-here");
  EXPECT_FALSE(app_dev.connected || boot_dev.connected);
  EXPECT_EQ(hid.open_handle_count(), 0);
  // A board is still plugged in, so the cleared flags above come from the unmatched path and not
  // from an absence of boards.
  EXPECT_TRUE(hid.is_board(first));
}

TEST_F(WindowTest, BoardHeldByAnotherProgram_NotOpenedSaysWhy_ConnectsOnceFree) {
  board_id = hid.add_board(FirmwareKind::MarkedApplication);
  hid.set_holder(board_id, DeviceHolder{"tv7r45-cli", 4242});
  form = std::make_unique<TMainForm>();
  EXPECT_FALSE(app_dev.connected);
  EXPECT_EQ(handle(), INVALID_HANDLE_VALUE);
  form->Timer1Timer();
  EXPECT_EQ(form->StaticText7->text(), QStringLiteral("не подключен"));
  EXPECT_TRUE(form->BoardNote->text().contains(QStringLiteral("tv7r45-cli (pid 4242)")))
      << form->BoardNote->text().toStdString();

  hid.set_holder(board_id, std::nullopt);  // the other program ends: no event, no replug
  // No events are delivered here: the poll tick itself tries the board again, which is how the
  // window recovers when a holder lets go without a replug.
  form->Timer1Timer();
  EXPECT_TRUE(app_dev.connected);
  EXPECT_EQ(form->StaticText7->text(), QStringLiteral("подключен"));
  EXPECT_TRUE(form->BoardNote->text().isEmpty());
}

TEST_F(WindowTest, Close_ClosesTheHandleOnceAndStopsWatching) {
  open_window();
  form->close();
  EXPECT_EQ(handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(hid.open_handle_count(), 0);
  form->FormClose();  // a second close finds nothing to close
  hid.unplug(board_id);
  deliver_events();
  EXPECT_TRUE(app_dev.connected) << "the watcher is gone; the flags are left as they were";
}

// ---- Poll ------------------------------------------------------------------------------------

TEST_F(WindowTest, NotConnected_NothingSentAndTheSliderLeftAsItWas) {
  open_window(std::nullopt);
  // Both slider states are tried because a single one could match by chance a value the tick had
  // written.
  for (bool slider : {false, true}) {
    form->TrackBar1->setEnabled(slider);
    form->Timer1Timer();
    EXPECT_EQ(form->StaticText7->text(), "не подключен");
    EXPECT_EQ(form->StaticText8->text(), "н/д");
    EXPECT_EQ(form->StaticText9->text(), "н/д");
    EXPECT_FALSE(form->Button1->isEnabled());
    EXPECT_TRUE(test_controls_disabled());
    EXPECT_EQ(form->TrackBar1->isEnabled(), slider);
    // The window is never shown in this test, so isVisible() would be false whatever the panel's
    // own state; isVisibleTo() asks whether it would appear along with the form.
    EXPECT_FALSE(form->Panel5->isVisibleTo(form.get()));
  }
  EXPECT_EQ(hid.transfer_count(), 0u);
}

// Bit 0x08 switches the logic text, the button and the test controls together. 0x0E adds the two
// bits that turn the inputs and outputs texts on. 0x01 and 0xF0 read the same as 0x00, so those
// bits must not affect the display.
TEST_F(WindowTest, ApplicationState_ShowsTheStateByte) {
  struct Case {
    std::uint8_t state;
    const char *logic, *inputs, *outputs, *caption;
    bool test_mode;
  };
  open_window();
  // The top byte is not displayed: 0xFF010203 shows as "1.2.3.".
  board().set_app_version(0xFF010203);
  for (const Case& c : {
           Case{0x00, "вкл", "выкл", "выкл", "Перейти в режим тестирования", false},
           Case{0x0E, "выкл", "вкл", "вкл", "Перейти в рабочий режим", true},
           Case{0x08, "выкл", "выкл", "выкл", "Перейти в рабочий режим", true},
           Case{0x01, "вкл", "выкл", "выкл", "Перейти в режим тестирования", false},
           Case{0xF0, "вкл", "выкл", "выкл", "Перейти в режим тестирования", false},
       }) {
    // Widened to int because a std::uint8_t would be streamed as a character.
    SCOPED_TRACE(int{c.state});
    board().set_state_byte(c.state);
    form->Timer1Timer();
    EXPECT_EQ(form->StaticText7->text(), "подключен");
    EXPECT_EQ(form->StaticText8->text(), "1.2.3.");
    EXPECT_EQ(form->StaticText9->text(), "н/д");
    EXPECT_EQ(form->StaticText10->text(), c.logic);
    EXPECT_EQ(form->StaticText12->text(), c.inputs);
    EXPECT_EQ(form->StaticText14->text(), c.outputs);
    EXPECT_EQ(form->Button1->text(), c.caption);
    EXPECT_EQ(Tag(form->Button1), c.test_mode ? 1 : 0);
    EXPECT_EQ(test_controls_enabled(), c.test_mode);
    EXPECT_EQ(test_controls_disabled(), !c.test_mode);
    EXPECT_TRUE(form->Button1->isEnabled());
    EXPECT_TRUE(form->TrackBar1->isEnabled());
  }
}

TEST_F(WindowTest, BootloaderState_BothVersionsAndTheUpdatePanel) {
  open_window(FirmwareKind::Bootloader);
  board().set_bootloader_version(0x00010203);
  board().set_app_version(0x000A0B0C);
  // Disabled beforehand to show that a tick in the bootloader does not switch the slider back on.
  form->TrackBar1->setEnabled(false);
  form->Timer1Timer();
  EXPECT_EQ(form->StaticText7->text(), "загрузчик");
  // The version bytes are shown in decimal, so 0x0A, 0x0B and 0x0C become 10, 11 and 12. The
  // application's version goes to this label and the bootloader's to the next.
  EXPECT_EQ(form->StaticText8->text(), "10.11.12.");
  EXPECT_EQ(form->StaticText9->text(), "1.2.3.");
  EXPECT_TRUE(form->Panel5->isVisibleTo(form.get()));
  EXPECT_FALSE(form->Button1->isEnabled());
  EXPECT_TRUE(test_controls_disabled());
  EXPECT_FALSE(form->TrackBar1->isEnabled());
  // The log was not cleared, so this list spans the opening of the window as well as the tick.
  EXPECT_EQ(commands(),
            (std::vector<int>{CMD_IDENTIFY, CMD_IDENTIFY, CMD_GET_VERSION, CMD_GET_APP_VERSION}));
}

TEST_F(WindowTest, BoardStopsAnswering_LastPictureStays) {
  open_window();
  // Sent straight to the board, past the window's own controls, so the display can learn of the
  // mode and the output only through the poll.
  SendCommand(handle(), {CMD_SET_MODE, 0, MODE_TEST});
  SendCommand(handle(), {CMD_PORT_SET, PORT_OUTPUTS, TEST_PLAN[0].output_mask});
  form->Timer1Timer();
  // Proves the dot was lit before the board falls silent; otherwise the later checks could not
  // tell a kept picture from one never drawn.
  ASSERT_EQ(dot("Shape18")->brush_color(), QColor(255, 0, 0));  // X2 position 4
  board().set_silent(true);
  form->Timer1Timer();
  EXPECT_EQ(form->StaticText7->text(), "подключен");
  EXPECT_EQ(form->StaticText8->text(), "1.0.7.");
  EXPECT_EQ(form->StaticText14->text(), "вкл");
  EXPECT_EQ(dot("Shape18")->brush_color(), QColor(255, 0, 0));
  EXPECT_EQ(dot("Shape39")->brush_color(), QColor(0, 128, 0));  // X5 position 10: its input
  EXPECT_TRUE(form->Button1->isEnabled());
  EXPECT_TRUE(form->TrackBar1->isEnabled());
}

TEST_F(WindowTest, RefusedPortRead_LeavesThatPortsDots) {
  open_window();
  to_test_mode();
  SendCommand(handle(), {CMD_PORT_SET, PORT_OUTPUTS, TEST_PLAN[0].output_mask});
  form->Timer1Timer();
  ASSERT_EQ(dot("Shape39")->brush_color(), QColor(0, 128, 0));
  // The outputs go off on the board first, so a successful read would have to clear the dots. That
  // they stay lit therefore shows the effect of the refused read.
  SendCommand(handle(), {CMD_PORT_CLEAR, PORT_OUTPUTS, ALL_OUTPUTS});
  board().refuse_command(CMD_PORT_READ);
  form->Timer1Timer();
  EXPECT_EQ(dot("Shape39")->brush_color(), QColor(0, 128, 0));
  EXPECT_EQ(dot("Shape18")->brush_color(), QColor(255, 0, 0));
}

// ---- Manual control ---------------------------------------------------------------------------

TEST_F(WindowTest, BoardOutputOnWithBoxUnchecked_EchoedInsideTheTickBeforeTheInputRead) {
  open_window();
  to_test_mode();
  SendCommand(handle(), {CMD_PORT_SET, PORT_OUTPUTS, OUTPUT_BITS[2]});
  // Drops the PORT_SET sent by the test itself, so the one in the list below can only be the
  // window's.
  hid.clear_transfers();
  form->Timer1Timer();
  EXPECT_TRUE(box("CheckBox16")->isChecked());
  // The first read finds the output on, which checks the box; its change sends the PORT_SET, and
  // the two remaining reads and the state query follow. Without the echo the six commands become
  // the five expected on the next tick.
  EXPECT_EQ(commands(), (std::vector<int>{CMD_GET_VERSION, CMD_PORT_READ, CMD_PORT_SET,
                                          CMD_PORT_READ, CMD_PORT_READ, CMD_GET_STATE}));
  hid.clear_transfers();
  form->Timer1Timer();
  EXPECT_EQ(commands().size(), 5u) << "the board agrees now: no echo";
}

TEST_F(WindowTest, TestMode_TickedOutputLightsItsDotAndTheWiredInputs) {
  open_window();
  to_test_mode();
  EXPECT_EQ(form->Button1->text(), "Перейти в рабочий режим");
  EXPECT_EQ(form->StaticText10->text(), "выкл");
  EXPECT_TRUE(test_controls_enabled());

  box("CheckBox19")->setChecked(true);  // output 5: step 2 wires it to X5 position 10
  form->Timer1Timer();
  EXPECT_EQ(dot("Shape19")->brush_color(), QColor(255, 0, 0));
  EXPECT_EQ(dot("Shape39")->brush_color(), QColor(0, 128, 0));
  // A neighbouring input that this output is not wired to must stay white.
  EXPECT_EQ(dot("Shape38")->brush_color(), QColor(255, 255, 255));
}

TEST_F(WindowTest, WorkingMode_TickedBoxIsSetBackByTheNextTick) {
  open_window();
  form->Timer1Timer();
  box("CheckBox19")->setChecked(true);
  form->Timer1Timer();
  // The tick alone reverts the box: the poll takes the board's output, still off in working mode,
  // as the truth.
  EXPECT_FALSE(box("CheckBox19")->isChecked());
  EXPECT_EQ(dot("Shape19")->brush_color(), QColor(255, 255, 255));
}

TEST_F(WindowTest, ModeButton_SendsItsPairEveryClick) {
  open_window();
  form->Timer1Timer();
  hid.clear_transfers();
  form->Button1Click();
  form->Button1Click();  // before the next tick: the same pair again
  EXPECT_EQ(commands(),
            (std::vector<int>{CMD_SET_MODE, CMD_PORT_CLEAR, CMD_SET_MODE, CMD_PORT_CLEAR}));
  // The click goes by the tag, and the tag moves only when a tick reads the state. After this tick
  // the same button sends the opposite pair, in reverse order: outputs are cleared while the board
  // is still in test mode, then the mode changes.
  form->Timer1Timer();
  hid.clear_transfers();
  form->Button1Click();
  EXPECT_EQ(commands(), (std::vector<int>{CMD_PORT_CLEAR, CMD_SET_MODE}));
  form->Timer1Timer();
  EXPECT_EQ(Tag(form->Button1), 0);
}

TEST_F(WindowTest, ClicksInTheBootloader_SendNothing) {
  open_window(FirmwareKind::Bootloader);
  // Removes the identification exchange of the opening, so an empty list speaks for the clicks
  // alone.
  hid.clear_transfers();
  box("CheckBox16")->setChecked(true);
  form->Button1Click();
  EXPECT_TRUE(commands().empty());
  EXPECT_TRUE(box("CheckBox16")->isChecked()) << "the box keeps what the click gave it";
}

// ---- Self-test -------------------------------------------------------------------------------

TEST_F(WindowTest, WholeRun_FillsTheGridAndHandsBackToThePoll) {
  open_window();
  to_test_mode();
  form->Button2Click();
  EXPECT_EQ(form->Button2->text(), "СТОП");
  EXPECT_EQ(Tag(form->Button2), 1);
  // The poll stops for the length of the run, so its commands do not mix with those of the test
  // steps.
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_TRUE(form->Timer2->isActive());
  EXPECT_FALSE(form->Button1->isEnabled());
  EXPECT_FALSE(form->TrackBar1->isEnabled());

  int ticks = 0;
  // The limit of 200 ends the loop if the run never stops its timer; a full run needs 23 steps of
  // 4 ticks, that is 92.
  while (form->Timer2->isActive() && ticks < 200) {
    form->Timer2Timer();
    ++ticks;
  }
  EXPECT_EQ(ticks, 23 * 4);
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(form->StringGridCell(3, row), "ПРОЙДЕН") << row;
  EXPECT_EQ(form->Label38->text(), "23");
  EXPECT_EQ(form->Label40->text(), "0");
  EXPECT_EQ(form->Label42->text(), "23");
  EXPECT_EQ(form->Button2->text(), "ПУСК");
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_TRUE(form->Button1->isEnabled());
  EXPECT_TRUE(form->TrackBar1->isEnabled());
}

TEST_F(WindowTest, SingleStep_TakesTheSelectedRow) {
  open_window();
  to_test_mode();
  form->RadioButton2->setChecked(true);
  // selectRow() counts from 0 and StringGridRow() from 1, as the step numbers do, so index 4 is
  // step 5.
  form->StringGrid1->selectRow(4);  // step 5
  ASSERT_EQ(form->StringGridRow(), 5);
  form->Button2Click();
  // Four ticks make up one step; the button returning to "ПУСК" after them shows that the run did
  // not go on to step 6.
  for (int i = 0; i < 4; ++i)
    form->Timer2Timer();
  EXPECT_EQ(form->StringGridCell(3, 5), "ПРОЙДЕН");
  EXPECT_EQ(form->StringGridCell(3, 1), "невыполнен");
  EXPECT_EQ(form->Button2->text(), "ПУСК");
}

TEST_F(WindowTest, SpeedSlider_SetsTheTestInterval) {
  open_window();
  // The interval is 520 minus the position, so moving the slider up shortens it: 520 - 100 = 420.
  for (const auto& [position, interval] : {std::pair{500, 20}, {20, 500}, {100, 420}}) {
    form->TrackBar1->setValue(position);
    EXPECT_EQ(form->Timer2->interval(), interval) << position;
  }
}

// ---- Firmware update -------------------------------------------------------------------------

TEST_F(WindowTest, Update_BootloaderComesBackAsTheNewApplication) {
  open_window(FirmwareKind::Bootloader);
  form->show();
  deliver_events();  // exposed, so that painting happens
  form->Timer1Timer();
  std::vector<int> positions;
  // valueChanged fires only when the value differs from the last one, so this records the distinct
  // positions, while the paint counter also sees repaints at an unchanged value.
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                   [&](int value) { positions.push_back(value); });
  PaintCounter paints;
  form->ProgressBar1->installEventFilter(&paints);

  // The whole transfer runs inside this call, so whatever the bar shows meanwhile must be painted
  // without returning to the event loop.
  form->Button3Click();

  EXPECT_EQ(board().received_image().size(), 233872u);
  EXPECT_EQ(positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // 458 is one paint at 0 plus one for each of 457 blocks. It is a lower bound, since further
  // paints do no harm. Steps on a scale ending at 100 are far fewer, so value changes alone could
  // not reach it.
  EXPECT_GE(paints.count, 458) << "painted at 0 and after every block, with no event loop";
  EXPECT_FALSE(form->ProgressBar1->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  deliver_events();  // the restart: a removal, then an arrival
  form->Timer1Timer();
  EXPECT_EQ(form->StaticText7->text(), "подключен");
  EXPECT_EQ(form->StaticText8->text(), "1.0.9.");
  EXPECT_FALSE(form->Panel5->isVisible());
}

TEST_F(WindowTest, Update_HeaderRefused_BarHiddenCursorRestored) {
  open_window(FirmwareKind::Bootloader);
  board().refuse_command(CMD_BEGIN_UPDATE);
  hid.clear_transfers();
  form->Button3Click();
  // Counts transfers of every kind, not just commands: after the refused header nothing more may
  // go out, neither image data nor a retry.
  EXPECT_EQ(hid.transfers().size(), 1u);
  EXPECT_FALSE(form->ProgressBar1->isVisibleTo(form.get()));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
