// The emulator's control window: each kind of control reaches the emulator, and through the
// watcher and the protocol the main window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>
#include <bit>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/version_word.h"
#include "sim/emulated_hid_platform.h"
#include "sim/qt/emulator_window.h"
#include "tests/support/emulated_window_setup.h"
#include "ui/design.h"
#include "ui/shape.h"
#include "ui/unit1.h"

namespace {

// A service laptop's screen, and what its title bar and panel take of it.
constexpr int kScreenHeight = 800;
// Added to the window's height before it is compared with the screen's, since the size of a widget
// leaves out its title bar.
constexpr int kWindowDecoration = 40;
// Added to the window's width, which must still fit into the space left of the main window.
constexpr int kFrameAndGap = 16;

// The members are built in the order declared: the platform, then its board, then the event list,
// then the window that needs the first two. Moving the window up would hand it a platform or a
// board id not yet made.
class EmulatorWindowTest : public ::testing::Test {
 protected:
  // Runs after all members are built, so the board's own arrival and whatever the window's
  // construction causes are not in the list. Each test starts with no events.
  EmulatorWindowTest() {
    hid.subscribe([this](const HidEvent& event) { events.push_back(event); });
  }

  // Finds a control by its object name and its type together. Renaming a control in the window, or
  // changing its class, makes this return null and fail with the name asked for.
  template <typename T>
  T* find(const char* name) const {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  BoardEmulator& board() { return hid.board(board_id); }

  // Sends one command report straight to the board; true when it took it.
  bool board_takes(std::uint8_t cmd, std::uint32_t arg1 = 0) {
    // The report goes to the board object itself and not through the platform, so no handle is
    // needed and the board can be tried while no one has it open. The argument is written low byte
    // first.
    FeatureReport report{};
    report[kMarkerOffset] = kCommandMarker;
    report[kCmdOffset] = cmd;
    PutLe32(&report[kArg1Offset], arg1);
    return board().set_feature(report);
  }
  // Takes one read from the board each time it is called, so calling it also uses up one of the
  // reads whose marker is to be dropped.
  bool next_read_marked() {
    FeatureReport report{};
    board().get_feature(report);
    return report[kMarkerOffset] == kReplyMarker;
  }

  EmulatedHidPlatform hid;
  EmulatedHidPlatform::DeviceId board_id = hid.add_board();
  std::vector<HidEvent> events;
  EmulatorWindow window{hid, board_id};
};

TEST_F(EmulatorWindowTest, PlugBoxes_PlugAndUnplugBoardAndDecoy_DecoyAddedOnce) {
  auto* board_box = find<QCheckBox>("board_plugged");
  auto* decoy_box = find<QCheckBox>("decoy_plugged");
  EXPECT_TRUE(board_box->isChecked());
  EXPECT_FALSE(decoy_box->isChecked());

  board_box->setChecked(false);
  EXPECT_FALSE(hid.is_plugged(board_id));
  board_box->setChecked(true);
  EXPECT_TRUE(hid.is_plugged(board_id));

  // There is no decoy until its box is first ticked. From then on the box only plugs and unplugs
  // that one device, so after ticking twice the platform holds 2 devices: the board and a single
  // decoy.
  EXPECT_FALSE(window.decoy());
  decoy_box->setChecked(true);
  ASSERT_TRUE(window.decoy());
  const auto decoy = *window.decoy();
  EXPECT_FALSE(hid.is_board(decoy));
  EXPECT_TRUE(hid.is_plugged(decoy));
  decoy_box->setChecked(false);
  decoy_box->setChecked(true);
  EXPECT_TRUE(hid.is_plugged(decoy));
  EXPECT_EQ(hid.device_count(), 2);

  const std::string board_path = hid.path(board_id), decoy_path = hid.path(decoy);
  const std::vector<std::pair<HidEventKind, std::string>> expected{
      {HidEventKind::Removed, board_path},
      {HidEventKind::Added, board_path},
      {HidEventKind::Added, decoy_path},
      {HidEventKind::Removed, decoy_path},
      {HidEventKind::Added, decoy_path}};
  // Fatal, because the loop below indexes the recorded events by the expected count and would run
  // past the end of a shorter list.
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].first) << i;
    EXPECT_EQ(events[i].path, expected[i].second) << i;
  }

  // Unplugged elsewhere (the board restarting, a test): the box follows on the next refresh.
  hid.unplug(board_id);
  window.refresh();
  EXPECT_FALSE(board_box->isChecked());
}

TEST_F(EmulatorWindowTest, FirmwareChoice_RestartsTheBoardIntoIt_RestartButtonIntoBootloader) {
  auto* firmware = find<QComboBox>("firmware");
  // Items are looked up by label, so their order in the box is free, but a label changed in the
  // window must be changed here too.
  const std::pair<const char*, FirmwareKind> choices[] = {
      {"Приложение без маркера", FirmwareKind::UnmarkedApplication},
      {"Загрузчик", FirmwareKind::Bootloader},
      {"Приложение с маркером", FirmwareKind::MarkedApplication},
  };
  for (const auto& [text, kind] : choices) {
    // Leaves only this choice's events in the list, so the count of 2 below is one removal and one
    // arrival and nothing from the round before.
    events.clear();
    const int index = firmware->findText(QString::fromUtf8(text));
    ASSERT_GE(index, 0) << text;
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits the signal itself.
    emit firmware->activated(index);
    EXPECT_EQ(board().kind(), kind) << text;
    // A restart is a removal and an arrival, which the watcher hears.
    ASSERT_EQ(events.size(), 2U) << text;
    EXPECT_EQ(events[0].kind, HidEventKind::Removed);
    EXPECT_EQ(events[1].kind, HidEventKind::Added);
  }

  find<QPushButton>("restart_bootloader")->click();
  EXPECT_EQ(board().kind(), FirmwareKind::Bootloader);
  // No refresh is called in between: the button has to bring the firmware box into line with the
  // board by itself.
  EXPECT_EQ(firmware->currentText(), QStringLiteral("Загрузчик"));

  // Unplugged, the choice waits for the next plug: no events.
  hid.unplug(board_id);
  // Drops the removal that the unplug has just recorded, so the list stays empty only if the
  // choice itself causes no event.
  events.clear();
  emit firmware->activated(firmware->findText(QStringLiteral("Приложение с маркером")));
  EXPECT_EQ(board().kind(), FirmwareKind::MarkedApplication);
  EXPECT_TRUE(events.empty());
}

TEST_F(EmulatorWindowTest, VersionFields_EnterAppliesAValidVersion) {
  struct Field {
    const char* name;
    // A pointer to the board's getter, so one loop can check three fields, each against its own
    // value on the board.
    std::uint32_t (BoardEmulator::*version)() const;
  };
  const Field fields[] = {{"app_version", &BoardEmulator::app_version},
                          {"bootloader_version", &BoardEmulator::bootloader_version},
                          {"update_version", &BoardEmulator::update_version}};
  for (const Field& field : fields) {
    auto* edit = find<QLineEdit>(field.name);
    // Before anything is typed, the field must already show the board's value; it is parsed back
    // to a number to compare.
    EXPECT_EQ(ParseVersion(edit->text().toStdString()), (board().*field.version)());

    // Typed keys are added to the text already there, so the old version has to go first. Then
    // 3.4.5 becomes 0x00030405, one byte for each part, while the 300 tried further down does not
    // fit into a byte.
    edit->clear();
    QTest::keyClicks(edit, "3.4.5");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ((board().*field.version)(), 0x00030405U) << field.name;

    // Out of range: Enter does nothing, the board keeps its version.
    edit->clear();
    QTest::keyClicks(edit, "3.4.300");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ((board().*field.version)(), 0x00030405U) << field.name;
  }

  // An upload installs a new version: the field shows what the board now reports.
  board().set_app_version(0x00020001);
  window.refresh();
  EXPECT_EQ(find<QLineEdit>("app_version")->text(), "2.0.1");
}

TEST_F(EmulatorWindowTest, HarnessLists_EveryListedFaultReachesTheHarness) {
  auto* lines = find<QListWidget>("broken_lines");
  auto* inputs = find<QListWidget>("shorted_inputs");
  auto* dead = find<QListWidget>("dead_outputs");
  auto* stuck = find<QListWidget>("stuck_outputs");
  auto* cross = find<QListWidget>("cross_wires");
  // The masks have one bit set for each input that exists, so counting those bits in both groups
  // gives the rows the list of shorted inputs must have.
  const int input_count = std::popcount(INPUT1_ALL) + std::popcount(INPUT2_ALL);
  const int step_count = static_cast<int>(kTestStepCount);
  ASSERT_EQ(lines->count(), static_cast<int>(LoopbackHarness::line_count()));
  ASSERT_EQ(inputs->count(), input_count);
  ASSERT_EQ(dead->count(), static_cast<int>(OUTPUT_BITS.size()));
  ASSERT_EQ(stuck->count(), static_cast<int>(OUTPUT_BITS.size()));
  // Every step to every input but its own.
  ASSERT_EQ(cross->count(), step_count * input_count - lines->count());

  // The kind chosen above shows its list.
  auto* kind = find<QComboBox>("harness_kind");
  auto* pages = find<QStackedWidget>("harness_pages");
  ASSERT_EQ(kind->count(), 5);
  // Counts down, so that each call changes the index and the loop ends on page 0, the broken
  // lines, which the check after it relies on.
  for (int index = kind->count() - 1; index >= 0; --index) {
    kind->setCurrentIndex(index);
    EXPECT_EQ(pages->currentIndex(), index);
  }
  EXPECT_EQ(pages->currentWidget(), lines);

  for (int row = 0; row < lines->count(); ++row) {
    lines->item(row)->setCheckState(Qt::Checked);
    // The row serves as the harness's line index, so the list must keep the harness's own order.
    EXPECT_TRUE(board().harness().is_line_broken(row)) << row;
  }
  // Every input of both groups, and nothing outside them.
  for (int row = 0; row < inputs->count(); ++row)
    inputs->item(row)->setCheckState(Qt::Checked);
  for (InputGroup group : {InputGroup::Inputs1, InputGroup::Inputs2}) {
    // An active input reads 0. Every line has been broken by now, so no wire can pull an input
    // down and the zeros must come from the shorts.
    EXPECT_EQ(board().harness().input_image(group, 0), 0U)
        << "every input of group " << static_cast<int>(group) << " active";
  }
  for (int row = 0; row < dead->count(); ++row) {
    dead->item(row)->setCheckState(Qt::Checked);
    stuck->item(row)->setCheckState(Qt::Checked);
    // Outputs are numbered from 1 and rows from 0, hence the added 1.
    EXPECT_TRUE(board().harness().is_output_dead(row + 1)) << row;
    EXPECT_TRUE(board().harness().is_output_stuck(row + 1)) << row;
  }
  // Each item names its step and input: "Шаг 9 → вход 1.0".
  static const QRegularExpression named(QStringLiteral("^Шаг (\\d+) → вход (\\d)\\.(\\d+)$"));
  for (int row = 0; row < cross->count(); ++row) {
    // The step and input are read from the item's text, not worked out from its row, so a label
    // that names the wrong wire fails too. "Шаг 9 → вход 1.0" gives step 9, group 1, bit 0; the
    // cast needs the group values to match the digit shown.
    const QRegularExpressionMatch match = named.match(cross->item(row)->text());
    ASSERT_TRUE(match.hasMatch()) << cross->item(row)->text().toStdString();
    const int step = match.captured(1).toInt();
    const auto group = static_cast<InputGroup>(match.captured(2).toInt());
    const int bit = match.captured(3).toInt();
    cross->item(row)->setCheckState(Qt::Checked);
    EXPECT_TRUE(board().harness().is_cross_wired(step, group, bit)) << row;
    // Taken off again at once, which checks that unticking removes the wire and keeps the wires
    // tried so far from piling up.
    cross->item(row)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(board().harness().is_cross_wired(step, group, bit)) << row;
  }
  // Puts one extra wire back, so that the clear button meets all five kinds of fault at once; the
  // ticks in the other four lists are still on.
  cross->item(0)->setCheckState(Qt::Checked);

  find<QPushButton>("clear_harness")->click();
  EXPECT_FALSE(board().harness().has_faults());
}

// Presses the button once for every fault there is. As each press must add exactly one, the last
// press leaves every item ticked, and one more press has nothing left to draw.
TEST_F(EmulatorWindowTest, RandomFault_AppliesOneNewFaultOfAnyKindAndNamesIt) {
  const char* const kLists[] = {"broken_lines", "shorted_inputs", "dead_outputs", "stuck_outputs",
                                "cross_wires"};
  auto* report = find<QLabel>("fault_report");
  auto* button = find<QPushButton>("random_fault");
  int total = 0;
  for (const char* name : kLists)
    total += find<QListWidget>(name)->count();
  // Drawn kind first, fault second, each kind turns up within the first presses, and the many
  // extra wires take no more than their share of them.
  constexpr int kEarlyPresses = 100;
  // At most 50 of the first 100 presses may give an extra wire. That list is by far the longest,
  // so a draw from all faults alike, without choosing the kind first, would go over this limit.
  constexpr int kMostExtraWiresEarly = kEarlyPresses / 2;
  std::vector<QListWidgetItem*> checked;
  std::set<QListWidget*> kinds_drawn;
  int extra_wires_early = 0;
  for (int n = 1; n <= total; ++n) {
    button->click();
    checked.clear();
    for (const char* name : kLists) {
      auto* list = find<QListWidget>(name);
      for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->checkState() == Qt::Checked)
          checked.push_back(list->item(row));
      }
    }
    // Never one already on: after n presses, n faults.
    ASSERT_EQ(static_cast<int>(checked.size()), n);
    ASSERT_TRUE(board().harness().has_faults());
    if (n == 1) {
      EXPECT_EQ(find<QStackedWidget>("harness_pages")->currentWidget(), checked[0]->listWidget())
          << "the list of the fault drawn is shown";
    }
    // Looked at once, early: by the last press all items are ticked, and how the draw was shared
    // among the kinds can no longer be seen.
    if (n == kEarlyPresses) {
      for (QListWidgetItem* item : checked) {
        kinds_drawn.insert(item->listWidget());
        extra_wires_early += item->listWidget()->objectName() == "cross_wires" ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(kinds_drawn.size(), std::size(kLists));
  EXPECT_LE(extra_wires_early, kMostExtraWiresEarly);
  // The report names the last one picked, which is on the board.
  const QString last = report->text();
  // The report must contain the text of a ticked item; the list still holds the state after the
  // last press.
  EXPECT_TRUE(std::any_of(checked.begin(), checked.end(), [&](QListWidgetItem* item) {
    return last.contains(item->text());
  })) << last.toStdString();

  button->click();
  EXPECT_EQ(report->text(), QStringLiteral("Все неисправности уже включены"));
}

TEST_F(EmulatorWindowTest, LinkFaults_RefuseDropMarkersSilenceAndDelay) {
  auto* refused = find<QComboBox>("refused_command");
  // Items begin with the command's number, so they are found by that prefix. Index 0 is the entry
  // that refuses nothing, which is why both must be above 0.
  const int get_state = refused->findText(QString::number(CMD_GET_STATE), Qt::MatchStartsWith);
  const int set_mode = refused->findText(QString::number(CMD_SET_MODE), Qt::MatchStartsWith);
  ASSERT_GT(get_state, 0);
  ASSERT_GT(set_mode, 0);
  emit refused->activated(get_state);
  EXPECT_FALSE(board_takes(CMD_GET_STATE));
  EXPECT_TRUE(board_takes(CMD_SET_MODE, kWorkingModeArg1));
  // One refused command at a time: the new choice frees the old one.
  emit refused->activated(set_mode);
  EXPECT_TRUE(board_takes(CMD_GET_STATE));
  EXPECT_FALSE(board_takes(CMD_SET_MODE, kWorkingModeArg1));
  // Back to the first entry, which lifts the refusal; the command refused a moment ago is taken
  // again.
  emit refused->activated(0);
  EXPECT_TRUE(board_takes(CMD_SET_MODE, kWorkingModeArg1));

  // Setting the number alone changes nothing on the board; the button below applies it. With 3,
  // three reads come without the marker and the fourth has it again.
  find<QSpinBox>("marker_reads")->setValue(3);
  ASSERT_TRUE(board_takes(CMD_GET_STATE));
  find<QPushButton>("drop_markers")->click();
  for (int read = 0; read < 3; ++read)
    EXPECT_FALSE(next_read_marked()) << read;
  EXPECT_TRUE(next_read_marked());

  find<QCheckBox>("silent")->setChecked(true);
  EXPECT_TRUE(board().silent());
  EXPECT_FALSE(board_takes(CMD_GET_STATE));
  find<QCheckBox>("silent")->setChecked(false);
  EXPECT_FALSE(board().silent());

  constexpr int kDelayMs = 3;
  find<QSpinBox>("transfer_delay")->setValue(kDelayMs);
  // The delay belongs to the platform's transfers, so this read has to go through a handle. The
  // direct calls to the board used above would not be slowed.
  const THandle handle = hid.open(hid.path(board_id));
  FeatureReport report{};
  const auto start = std::chrono::steady_clock::now();
  hid.get_feature(handle, report);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDelayMs));
  hid.close(handle);
}

TEST_F(EmulatorWindowTest, Counters_ShowTransfersAndBootloaderBytes) {
  // Restarted before the handle is opened, since a restart would kill a handle already open.
  board().restart(FirmwareKind::Bootloader);
  const THandle handle = hid.open(hid.path(board_id));
  FeatureReport report{};
  report[kMarkerOffset] = kCommandMarker;
  report[kCmdOffset] = CMD_BEGIN_UPDATE;
  // Announces two reports' worth of data while only one is sent, so the update is still under way
  // when the counters are read and the byte count shows progress, not a finished upload.
  PutLe32(&report[kArg1Offset], kReportDataSize * 2);
  ASSERT_TRUE(hid.set_feature(handle, report));
  // Left all zero: with no command marker in it, the bootloader in the middle of an update counts
  // it as data, and its whole payload of kReportDataSize is added.
  FeatureReport data{};
  ASSERT_TRUE(hid.set_feature(handle, data));
  hid.close(handle);

  window.refresh();
  // One for the command that began the update and one for the data report; opening and closing the
  // handle are no transfers.
  EXPECT_EQ(find<QLabel>("transfer_count")->text(), "2");
  EXPECT_EQ(find<QLabel>("bootloader_bytes")->text(),
            QString::number(kReportDataSize) + QStringLiteral(" байт"));
  EXPECT_TRUE(find<QLabel>("board_state")->text().contains(QString::number(kReportDataSize)));
}

// The window beside the main one on the 1280x800 screen of a service laptop, nothing clipped or
// overlapping. TV7R45_EMULATOR_PNG=<file> saves a picture of it for a look.
TEST_F(EmulatorWindowTest, Layout_BesideTheMainWindow_NothingClippedOrOverlapping) {
  QWidget main_window;
  main_window.setGeometry(design::kLeft, design::kTop, design::kClientWidth, design::kClientHeight);
  window.place_beside(main_window);
  window.show();
  // The window has to fit between the screen's left edge and the main window, whose left edge is
  // at design::kLeft.
  EXPECT_LE(window.width() + kFrameAndGap, design::kLeft);
  EXPECT_LE(window.height() + kWindowDecoration, kScreenHeight);
  EXPECT_FALSE(window.frameGeometry().intersects(main_window.frameGeometry()));
  EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()));

  for (auto* control : window.findChildren<QWidget*>()) {
    // Only visible labels and buttons, check boxes among them, are measured, as their text is what
    // would be cut off. Other widgets can be smaller than their contents and scroll.
    if (!control->isVisible() || (qobject_cast<QLabel*>(control) == nullptr &&
                                  qobject_cast<QAbstractButton*>(control) == nullptr)) {
      continue;
    }
    // The smallest width at which Qt shows the control's text whole; anything narrower is clipped.
    EXPECT_GE(control->width(), control->minimumSizeHint().width())
        << control->property("text").toString().toStdString();
  }
  for (auto* box : window.findChildren<QGroupBox*>()) {
    const auto controls = box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i) {
      // Starts after i, so each pair is compared once and no control with itself. Only direct
      // children of one box are compared, because their geometries share the same origin.
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        EXPECT_FALSE(controls[i]->isVisible() && controls[j]->isVisible() &&
                     controls[i]->geometry().intersects(controls[j]->geometry()))
            << box->title().toStdString() << ": " << controls[i]->metaObject()->className()
            << " and " << controls[j]->metaObject()->className();
      }
    }
  }
  if (const QString file = qEnvironmentVariable("TV7R45_EMULATOR_PNG"); !file.isEmpty()) {
    EXPECT_TRUE(window.grab().save(file, "PNG"));
  }
}

// ---- Through the watcher and the protocol to the main window ------------------------------

TEST(EmulatorWindowWithMainWindow, ControlsShowInTheMainWindow) {
  // Made before the main window and outside the inner block, so the form and the emulator window
  // are gone before the platform they use is.
  EmulatedWindowSetUp setup;
  EmulatedHidPlatform& hid = setup.hid;
  const auto board_id = hid.add_board();
  {
    TMainForm form;
    EmulatorWindow window{hid, board_id};
    // Lets queued events through first and then runs the form's timer handler by hand, so the poll
    // already sees what the events changed. No test step waits for real time to pass.
    const auto settle = [&form] {
      QCoreApplication::processEvents();
      form.Timer1Timer();
    };
    settle();
    EXPECT_EQ(form.StaticText7->text(), design::kStatusConnected);

    window.findChild<QCheckBox*>("board_plugged")->setChecked(false);
    settle();
    EXPECT_EQ(form.StaticText7->text(), design::kStatusNotConnected);
    window.findChild<QCheckBox*>("board_plugged")->setChecked(true);
    settle();
    EXPECT_EQ(form.StaticText7->text(), design::kStatusConnected);

    auto* version = window.findChild<QLineEdit*>("app_version");
    version->setText("4.5.6");
    // setText does not emit editingFinished, which Qt sends on Enter or when the field loses
    // focus, so without this line the new version would never reach the board.
    emit version->editingFinished();
    settle();
    // The main window writes a full stop after the version, so the text expected is one character
    // longer than the one entered.
    EXPECT_EQ(form.StaticText8->text(), "4.5.6.");

    // A shorted input lights its dot at the next poll.
    const auto lit_inputs = [&form] {
      const auto dots = form.findChildren<TShape*>();
      return std::count_if(dots.begin(), dots.end(), [](const TShape* dot) {
        return dot->brush_color() == design::kInputActiveColor;
      });
    };
    // Checked before the short is made, so that the single lit dot found afterwards can only be
    // the one input shorted here.
    EXPECT_EQ(lit_inputs(), 0);
    window.findChild<QListWidget*>("shorted_inputs")->item(0)->setCheckState(Qt::Checked);
    settle();
    EXPECT_EQ(lit_inputs(), 1);

    window.findChild<QPushButton*>("restart_bootloader")->click();
    settle();
    EXPECT_EQ(form.StaticText7->text(), design::kStatusBootloader);
    // The form itself is never shown, so isVisible would be false for the panel whatever its
    // state. Asking relative to the form tells whether the panel would appear with it.
    EXPECT_TRUE(form.Panel5->isVisibleTo(&form));
  }
}

}  // namespace
