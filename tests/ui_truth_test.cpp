// The window's texts against the emulated board where they could blame the wrong thing or stay
// past their truth: another device's removal during a run, a command the board refuses, the end
// of an upload (in time, and by the board that was flashed), and a --device that names nothing
// present.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "data/define.h"
#include "sim/emulated_hid_platform.h"
#include "tests/support/emulated_window_setup.h"
#include "tests/support/window_driver.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using DeviceId = EmulatedHidPlatform::DeviceId;

constexpr std::uint16_t kMouseVendorId = 0x046D;
constexpr std::uint16_t kMouseProductId = 0xC077;
// Bytes 2 to 0 hold 1, 0 and 9, the "1.0.9" of the upload line. The substitute board below reports
// this same word, so the version alone cannot tell it from the flashed board.
constexpr std::uint32_t kImageVersion = 0x00010009;
const QColor kRed{204, 0, 0};

// The set-up base is listed before the driver, so it is constructed first and destroyed last.
class TruthTest : public ::testing::Test, protected EmulatedWindowSetUp, protected WindowDriver {
 protected:
  // Each test calls this itself, after adding its devices, because what is present when the window
  // opens is part of the case. An empty path stands for a start without --device.
  void open_window(std::string device_path = {}) {
    form = std::make_unique<TMainForm>(nullptr, std::move(device_path));
  }
};

// ---- A removal during a run: the board's, or another device's ----------------------------

struct RemovalCase {
  // Becomes the suffix of the gtest name, so it must be unique within the suite and made of
  // letters and digits.
  const char* name;
  bool decoy;  // the mouse goes away, not the board
  // The run_status line while the device is away; it must also outlast further ticks.
  const char* away;
  const char* resumed;
  // The short remark expected in run_mark once the run has ended.
  const char* mark;
  const char* note;
};

class RemovalTruthTest : public TruthTest, public ::testing::WithParamInterface<RemovalCase> {};

// Both cases take the same path and differ in which device goes: pause in step 2, return of that
// device, then a run to the end. A wrong blame would show in four places: the status while away,
// the status on return, the mark and the note.
TEST_P(RemovalTruthTest, TheLineAndTheRecordNameWhatWentAway) {
  const RemovalCase& c = GetParam();
  const DeviceId board = hid.add_board();
  const DeviceId mouse = hid.add_decoy(kMouseVendorId, kMouseProductId);
  open_window();
  to_test_mode();
  form->Button2Click();
  // The count is tied to the expected texts, which say "шаг 2"; if the number of ticks a step
  // takes changes, this must follow.
  ticks(6);  // step 2 under way

  const DeviceId gone = c.decoy ? mouse : board;
  hid.unplug(gone);
  // Plugging and unplugging queue events; until the event loop has delivered them the window still
  // counts as connected.
  deliver_events();
  // Any removal drops the connection, the board's or not.
  ASSERT_FALSE(app_dev.connected);
  EXPECT_EQ(text("run_status"), c.away);
  // Five more ticks run without a connection, to prove that polling does not replace the named
  // cause with a general message.
  ticks(5);
  EXPECT_EQ(text("run_status"), c.away);

  // The same id is plugged again, so it is the device that left that returns. In the decoy case
  // the board was present throughout, yet the connection comes back with this event.
  hid.plug(gone);
  deliver_events();
  ASSERT_TRUE(app_dev.connected);
  EXPECT_EQ(text("run_status"), c.resumed);

  // The interruption must not spoil the verdict, but it has to stay on record: the status line
  // passes, while the mark and the note are read after the end.
  run_to_end();
  EXPECT_EQ(text("run_verdict"), "ГОДЕН");
  EXPECT_EQ(text("run_mark"), c.mark);
  EXPECT_EQ(form->RunNote(), c.note);
}

// The two cases pause at the same step, so their texts differ in the cause alone. For the decoy
// the texts also say that the link to the board was broken, since the board itself never left.
INSTANTIATE_TEST_SUITE_P(
    Removals, RemovalTruthTest,
    ::testing::Values(
        RemovalCase{"AnotherDevice", true,
                    "прогон приостановлен: отключено другое устройство, связь с платой "
                    "прервана, шаг 2",
                    "прогон продолжен после отключения другого устройства",
                    "прерывался: отключалось другое устройство",
                    "прогон приостанавливался (шаг 2): отключалось другое устройство, связь с "
                    "платой прерывалась"},
        RemovalCase{"TheBoard", false, "прогон приостановлен: плата отключена, шаг 2",
                    "прогон продолжен после отключения платы", "прерывался: плата отключалась",
                    "прогон приостанавливался (шаг 2): плата отключалась"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A refused command: a refusal, not silence --------------------------------------------

struct RefusalCase {
  const char* name;
  // The command the emulated board is told to refuse; it also decides which Label38 text is
  // expected.
  std::uint8_t command;
  const char* line;
};

class RefusalTruthTest : public TruthTest, public ::testing::WithParamInterface<RefusalCase> {};

// The run has to stop at the refused command, name it, keep reading the board meanwhile, and go on
// by itself once the command is accepted.
TEST_P(RefusalTruthTest, NamedAsARefusal_PictureLive_GoneOnceTaken) {
  const RefusalCase& c = GetParam();
  const DeviceId board = hid.add_board();
  open_window();
  to_test_mode();
  // Set after test mode is entered and before the run starts, so the refusal meets the run and not
  // the preparation.
  hid.board(board).refuse_command(c.command);
  form->Button2Click();
  // Twice the ticks that bring an unhindered run into step 2 in the removal test, so still being
  // in step 1 shows that the run waits instead of skipping the command.
  ticks(12);  // step 1 stands at the refused command
  // With "outputs on" refused the label stays at 0; with "outputs off" refused it has reached 1.
  // The value tells at which half of step 1 the run is held.
  EXPECT_EQ(form->Label38->text(), c.command == CMD_PORT_SET ? "0" : "1");
  EXPECT_EQ(text("run_status"), c.line);
  EXPECT_TRUE(picture_live()) << "every read of the run answered";

  // Passing false lifts the refusal. A single tick must clear the line, and the run continues
  // without another press of the button.
  hid.board(board).refuse_command(c.command, false);
  ticks(1);
  EXPECT_TRUE(text("run_status").isEmpty());
  run_to_end();
  EXPECT_EQ(text("run_verdict"), "ГОДЕН");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RefusalTruthTest,
    ::testing::Values(
        RefusalCase{"OutputsOn", CMD_PORT_SET,
                    "прогон приостановлен: плата отклоняет команду «включить выходы», шаг 1"},
        RefusalCase{"OutputsOff", CMD_PORT_CLEAR,
                    "прогон приостановлен: плата отклоняет команду «выключить выходы», шаг 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A board that stops answering while the test reads is still told as silent, not as refusing.
TEST_F(TruthTest, Refusal_SilenceAtAReadIsStillSilence) {
  const DeviceId board = hid.add_board();
  open_window();
  to_test_mode();
  form->Button2Click();
  // Silence begins before the first tick, so the run meets it within step 1.
  hid.board(board).set_silent(true);
  ticks(4);
  EXPECT_EQ(text("run_status"), "прогон приостановлен: плата не отвечает, шаг 1");
  // The counterpart of the live picture in the refusal test: without answers the picture may no
  // longer be shown as current.
  EXPECT_TRUE(picture_dimmed());
}

// ---- The end of an upload: in time, and only by the board flashed --------------------------

struct UploadEndCase {
  const char* name;
  bool restarts;  // the bootloader restarts into the image as it should
  // What happens once the image is sent: the flashed board may give way to another one.
  std::function<void(EmulatedHidPlatform&, DeviceId flashed)> then;
  const char* line;         // once the poll has looked
  const char* after_limit;  // once the time for the board to come back has passed
};

class UploadEndTest : public TruthTest, public ::testing::WithParamInterface<UploadEndCase> {};

// Each case is looked at twice: after the first poll, when a missing board may still be on its way
// back, and after the limit, when waiting has to end in a definite text. The written version may
// be claimed just for the board that took the image.
TEST_P(UploadEndTest, WrittenOnlyForTheFlashedBoard_AwaitingEndsAtTheLimit) {
  const UploadEndCase& c = GetParam();
  const DeviceId flashed = hid.add_board(FirmwareKind::Bootloader);
  // Has to be set before the upload, as it decides what the board does when the image is complete.
  hid.board(flashed).set_restart_after_upload(c.restarts);
  open_window();
  form->Timer1Timer();
  form->Button3Click();
  deliver_events();  // the restart, if any
  // Runs after the restart events are delivered, so a swap of boards meets a window that is
  // already awaiting the return. The second delivery carries the events of the swap itself.
  c.then(hid, flashed);
  deliver_events();
  form->Timer1Timer();
  EXPECT_EQ(text("upload_line"), c.line);

  // Found by object name, so renaming the timer in the window breaks this lookup.
  auto* limit = form->findChild<QTimer*>("upload_limit");
  ASSERT_NE(limit, nullptr);
  // Where the board is already back with the image there may be nothing left to wait for; then the
  // second text must equal the first, as in BackWithTheImage.
  if (limit->isActive()) {
    // Changing the interval of an active QTimer restarts it, so it fires after about 1 ms of event
    // processing.
    limit->setInterval(1);  // the limit's own length is no matter here
    ASSERT_TRUE(EventsUntil([&] { return !limit->isActive(); }));
  }
  // One more poll after the limit, to show that it does not put the waiting text back.
  form->Timer1Timer();
  EXPECT_EQ(text("upload_line"), c.after_limit);
}

// The two failures end differently: "не перезапустилась" when the flashed board is still there and
// never restarted, "не вернулась" when it has gone and another board stands in its place.
INSTANTIATE_TEST_SUITE_P(
    Ends, UploadEndTest,
    ::testing::Values(UploadEndCase{"BackWithTheImage", true, [](EmulatedHidPlatform&, DeviceId) {},
                                    "записана версия 1.0.9", "записана версия 1.0.9"},
                      UploadEndCase{"NeverRestarts", false, [](EmulatedHidPlatform&, DeviceId) {},
                                    "образ передан, плата перезапускается…",
                                    "плата не перезапустилась после записи: версия не проверена"},
                      UploadEndCase{"AnotherBoardWithTheImagesVersion", false,
                                    [](EmulatedHidPlatform& hid, DeviceId flashed) {
                                      hid.unplug(flashed);
                                      // Added unplugged, so that its version is in place before
                                      // plugging announces it to the window.
                                      const DeviceId other =
                                          hid.add_board(FirmwareKind::MarkedApplication, false);
                                      hid.board(other).set_app_version(kImageVersion);
                                      hid.plug(other);
                                    },
                                    "образ передан, плата перезапускается…",
                                    "плата не вернулась после перезапуска: версия не проверена"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TruthTest, Upload_LimitedEndIsRed) {
  const DeviceId flashed = hid.add_board(FirmwareKind::Bootloader);
  hid.board(flashed).set_restart_after_upload(false);
  open_window();
  form->Timer1Timer();
  form->Button3Click();
  auto* limit = form->findChild<QTimer*>("upload_limit");
  // Shows that the upload got as far as waiting; otherwise the colour below could come from some
  // other ending.
  ASSERT_TRUE(limit->isActive());
  limit->setInterval(1);
  ASSERT_TRUE(EventsUntil([&] { return !limit->isActive(); }));
  EXPECT_EQ(label("upload_line")->palette().color(QPalette::WindowText), kRed);
}

// ---- --device naming nothing present -------------------------------------------------------

struct AbsentDeviceCase {
  const char* name;
  // Fills the platform before the window opens, so the named path is judged against these devices.
  std::function<void(EmulatedHidPlatform&)> present;
  const char* device;
  // An empty note means that the named board is present and the window should connect.
  const char* note;
};

class AbsentDeviceTest : public TruthTest,
                         public ::testing::WithParamInterface<AbsentDeviceCase> {};

// A wrong path must not fall back to whatever board is there: the window stays unconnected and
// lists the paths the user could have named.
TEST_P(AbsentDeviceTest, NotConnected_TopBarNamesTheBoardsThatArePresent) {
  const AbsentDeviceCase& c = GetParam();
  c.present(hid);
  open_window(c.device);
  form->Timer1Timer();
  // The expected state follows from the note: "" in the Present case gives "подключен", a note
  // with text gives "не подключен".
  EXPECT_EQ(form->StaticText7->text(), *c.note == '\0' ? "подключен" : "не подключен");
  EXPECT_EQ(form->BoardNote->text(), c.note);
  EXPECT_EQ(form->BoardNote->toolTip(), c.note);
}

// The emulator numbers paths in the order of adding, boards and decoys together: a board and then
// a mouse give sim:/board0 and sim:/decoy1. TheMousesPath therefore names a device that exists but
// is no board, and it is answered like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Devices, AbsentDeviceTest,
    ::testing::Values(
        AbsentDeviceCase{"TwoBoardsElsewhere",
                         [](EmulatedHidPlatform& hid) {
                           hid.add_board();
                           hid.add_board();
                         },
                         "sim:/board7",
                         "По пути sim:/board7 платы нет; подключены платы: sim:/board0, "
                         "sim:/board1 (укажите --device)"},
        AbsentDeviceCase{"TheMousesPath",
                         [](EmulatedHidPlatform& hid) {
                           hid.add_board();
                           hid.add_decoy(kMouseVendorId, kMouseProductId);
                         },
                         "sim:/decoy1",
                         "По пути sim:/decoy1 платы нет; подключены платы: sim:/board0 (укажите "
                         "--device)"},
        AbsentDeviceCase{
            "NoBoardAtAll",
            [](EmulatedHidPlatform& hid) { hid.add_decoy(kMouseVendorId, kMouseProductId); },
            "sim:/board0", "По пути sim:/board0 платы нет; других плат тоже не найдено"},
        AbsentDeviceCase{"Present",
                         [](EmulatedHidPlatform& hid) {
                           // Two boards, with the second one named, so connecting to the first
                           // found would not match the request.
                           hid.add_board();
                           hid.add_board();
                         },
                         "sim:/board1", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TruthTest, AbsentDevice_NoteGoesWhenTheNamedBoardArrives) {
  // Added unplugged: its path can already be named though the device is absent.
  const DeviceId named = hid.add_board(FirmwareKind::MarkedApplication, false);
  // A second board is present throughout, and the note must appear in spite of it.
  hid.add_board();
  open_window(hid.path(named));
  EXPECT_FALSE(form->BoardNote->text().isEmpty());
  hid.plug(named);
  deliver_events();
  EXPECT_TRUE(app_dev.connected);
  EXPECT_TRUE(form->BoardNote->text().isEmpty());
}

}  // namespace
