// The main window's handlers that talk to the board: identification, status poll, manual
// control, self-test and firmware update. The exchanges live in the board logic; these bind
// them to the controls.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <tuple>

#include "board/firmware_upload.h"
#include "board/identification.h"
#include "board/manual_control.h"
#include "board/poll.h"
#include "device/version_word.h"
#include "resources/firmware.h"
#include "resources/firmware_image.h"
#include "ui/click_guard.h"
#include "ui/design.h"
#include "ui/input_drop.h"
#include "ui/operator_view.h"
#include "ui/sequencer_panel.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

constexpr int kWorkingModeTag = 0;
constexpr int kTestModeTag = 1;

// The default cursor, whatever wait cursors an interrupted exchange may have left.
void SetDefaultCursor() {
  while (QApplication::overrideCursor() != nullptr)
    QApplication::restoreOverrideCursor();
}

// Restores the default cursor on every way out of a block, an exception included.
class DefaultCursorOnExit {
 public:
  DefaultCursorOnExit() = default;
  ~DefaultCursorOnExit() { SetDefaultCursor(); }
  DefaultCursorOnExit(const DefaultCursorOnExit&) = delete;
  DefaultCursorOnExit& operator=(const DefaultCursorOnExit&) = delete;
};

QString VersionString(std::uint32_t version) {
  return QString::fromStdString(VersionText(version));
}

// The board named by --device is not among the boards present: the paths that are, to pick from.
// Empty when it is present (it is then passed over or silent, which is told elsewhere).
QString AbsentDeviceNote(const std::string& device_path) {
  QStringList present;
  for (const HidInterface& board : ListBoards(app_dev)) {
    if (board.path == device_path)
      return {};
    present << QString::fromStdString(board.path);
  }
  const QString path = QString::fromStdString(device_path);
  return present.isEmpty()
             ? design::kDeviceAbsentNoBoardsNote.arg(path)
             : design::kDeviceAbsentNote.arg(path, present.join(QStringLiteral(", ")));
}

}  // namespace

void TMainForm::ConnectHandlers() {
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
  connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
  // F5 acts once however long it is held; a double click on the button acts once too.
  IgnoreDoubleClicks(*Button2);
  connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
  connect(TrackBar1, &QSlider::valueChanged, this, &TMainForm::TrackBar1Change);
}

void TMainForm::OnDeviceChange(QObject* /*Sender*/, TDeviceOperation Operation) {
  // Every removal drops the connection; whether the board itself went is told by the list of
  // what is present, which talks to no device.
  const bool was_connected = app_dev.connected || boot_dev.connected;
  std::vector<SkippedInterface> skipped;
  HidInterface opened;
  IdentifyBoard(board_context(), Operation, {device_path, &skipped, &opened});
  const LinkLoss loss =
      Operation == doRemove && was_connected && InterfacePresent(opened_board.path)
          ? LinkLoss::OtherDeviceRemoved
          : LinkLoss::BoardGone;
  ShowSkippedBoards(skipped);
  // The board is still there: say why the window lost it and how to get it back.
  if (loss == LinkLoss::OtherDeviceRemoved && !app_dev.connected && !boot_dev.connected) {
    BoardNote->setText(design::kOtherDeviceRemovedNote);
    BoardNote->setToolTip(design::kOtherDeviceRemovedNote);
    StaticText7->setToolTip(design::kOtherDeviceRemovedNote);
  }
  operator_view->identified(opened, loss);
  opened_board = opened;
  // A run under way goes on on the board that connected, which may be another one.
  if (test_sequencer.running() && app_dev.connected)
    sequencer_panel->board_connected(opened);
  RecordFlashEnd();
}

void TMainForm::ShowSkippedBoards(const std::vector<SkippedInterface>& skipped) {
  board_held_elsewhere = false;
  QString note;
  if (!app_dev.connected && !boot_dev.connected) {
    for (const SkippedInterface& board : skipped) {
      const QString path = QString::fromStdString(board.path);
      if (board.error == OpenError::Busy) {
        board_held_elsewhere = true;
        QString holder = board.holder.program.empty()
                             ? QStringLiteral("?")
                             : QString::fromStdString(board.holder.program);
        if (board.holder.pid > 0)
          holder += QStringLiteral(" (pid %1)").arg(board.holder.pid);
        note = design::kBoardBusyNote.arg(path, holder);
        break;
      }
      if (board.error == OpenError::Denied)
        note = design::kBoardDeniedNote.arg(path);
    }
    if (note.isEmpty() && !device_path.empty())
      note = AbsentDeviceNote(device_path);
  }
  BoardNote->setText(note);
  BoardNote->setToolTip(note);
  StaticText7->setToolTip(note);
}

void TMainForm::Timer1Timer() {
  if (board_held_elsewhere)
    OnDeviceChange(this, doInsert);
  std::optional<PollReadings> read;
  if (app_dev.connected) {
    const DefaultCursorOnExit cursor;
    read = ExchangeApplication(HidHandle, app_dev,
                               {[this](std::uint32_t image) {
                                  ShowOutputs(image);
                                  cur_output_mask = image;
                                },
                                [this](std::uint32_t image) {
                                  ShowInputs1(image);
                                  cur_input_mask1 = image;
                                },
                                [this](std::uint32_t image) {
                                  ShowInputs2(image);
                                  cur_input_mask2 = image;
                                },
                                [this](std::uint8_t state) { ShowBoardState(state); }});
  }
  if (boot_dev.connected) {
    const DefaultCursorOnExit cursor;
    read = ExchangeBootloader(HidHandle, boot_dev);
  }
  ShowConnection();
  operator_view->polled(read);
  RecordFlashEnd();
}

void TMainForm::ShowBoardState(std::uint8_t state) {
  const BoardState board = DecodeBoardState(state);
  StaticText14->setText(board.output_control ? design::kOn : design::kOff);
  StaticText12->setText(board.input_control ? design::kOn : design::kOff);
  StaticText10->setText(board.logic_off ? design::kOff : design::kOn);
  SetTag(Button1, board.test_mode() ? kTestModeTag : kWorkingModeTag);
  if (board.test_mode()) {
    Button1->setText(design::kToWorkingModeCaption);
    TrackBar1->setEnabled(true);
  } else {
    Button1->setText(design::kToTestModeCaption);
  }
  EnableTestControls(board.test_mode());
}

void TMainForm::EnableTestControls(bool enabled) {
  for (QWidget* control : {static_cast<QWidget*>(Button2), static_cast<QWidget*>(RadioButton1),
                           static_cast<QWidget*>(RadioButton2), static_cast<QWidget*>(CheckBox1)}) {
    control->setEnabled(enabled);
  }
}

// The bootloader flag is tested first; the board-state texts and Button1's caption keep what
// the last state read wrote.
void TMainForm::ShowConnection() {
  if (boot_dev.connected) {
    StaticText7->setText(design::kStatusBootloader);
    StaticText8->setText(VersionString(boot_dev.fw_version));
    StaticText9->setText(VersionString(boot_dev.boot_version));
    Button1->setEnabled(false);
    EnableTestControls(false);
    Panel5->setVisible(true);
  } else if (app_dev.connected) {
    StaticText7->setText(design::kStatusConnected);
    StaticText8->setText(VersionString(app_dev.fw_version));
    StaticText9->setText(design::kNotAvailable);
    Button1->setEnabled(true);
    TrackBar1->setEnabled(true);
    Panel5->setVisible(false);
  } else {
    StaticText7->setText(design::kStatusNotConnected);
    StaticText8->setText(design::kNotAvailable);
    StaticText9->setText(design::kNotAvailable);
    Button1->setEnabled(false);
    EnableTestControls(false);
    Panel5->setVisible(false);
  }
}

void TMainForm::Button1Click() {
  if (!app_dev.connected)
    return;
  SwitchBoardMode(HidHandle, Tag(Button1) == kWorkingModeTag);
}

void TMainForm::Button2Click() {
  if (Tag(Button2) == 0) {
    test_sequencer.start(HidHandle);
  } else {
    sequencer_panel->user_stopping();
    test_sequencer.stop();
  }
}

void TMainForm::Timer2Timer() {
  // A tick whose state does not move on read nothing and had nothing taken: the board, still
  // connected, may have stopped answering.
  const bool exchanged = app_dev.connected;
  const auto where = [this] {
    return std::tuple{test_sequencer.test_state, test_sequencer.cur_test,
                      test_sequencer.total_test};
  };
  const auto before = where();
  test_sequencer.tick(HidHandle);
  operator_view->ticked(exchanged, std::get<TestState>(before), where() != before);
}

void TMainForm::TrackBar1Change() {
  Timer2->setInterval(TestInterval(TrackBar1->minimum(), TrackBar1->maximum(), TrackBar1->value()));
}

void TMainForm::Button3Click() {
  repaint();
  EmbeddedImageStream image;
  {
    // The bytes the upload streams, whole, for the flash's record.
    EmbeddedImageStream whole;
    const std::optional<FlashRecord> superseded = flash_history.started(
        {{opened_board.path, opened_board.serial},
         boot_dev.fw_version != 0 ? std::optional(boot_dev.fw_version) : std::nullopt,
         whole.next(static_cast<std::size_t>(whole.size()), {}),
         PlainVersionText(PackVersion(kImageVersion))});
    if (superseded)
      window_history->record(*superseded);
  }
  operator_view->upload_started();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProgressBar1->setValue(0);
  ProgressBar1->setVisible(true);
  ProgressBar1->repaint();
  bool accepted = false;
  int reached = 0;
  {
    // Bar hidden and cursor restored on every way out; the stream goes with the scope above.
    struct EndOfUpload {
      QProgressBar* bar;
      ~EndOfUpload() {
        bar->setVisible(false);
        SetDefaultCursor();
      }
    } end{ProgressBar1};
    // No event loop runs during the upload: the bar is repainted at once to be seen moving.
    accepted = UploadFirmware(HidHandle, image, [this, &reached](int position) {
      ProgressBar1->setValue(position);
      ProgressBar1->repaint();
      reached = position;
    });
  }
  operator_view->upload_finished(accepted, reached);
  RecordFlashEnd();
  // What the user clicked or typed while the window could not answer is not carried out now.
  DropWaitingInput();
}

void TMainForm::RecordFlashEnd() {
  if (std::optional<FlashRecord> flash = flash_history.follow(operator_view->upload()))
    window_history->record(std::move(*flash));
}
