// The main window: the board picture, its status block, the test panel and the result grid.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/test_sequencer.h"
#include "device/device_change.h"
#include "device/tv7r45_device.h"
#include "ui/logic/flash_history.h"
#include "ui/logic/run_history.h"
#include "ui/slot_array.h"
#include "ui/window_history.h"

class QCheckBox;
class QCloseEvent;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QSlider;
class QTableWidget;
class QTimer;
struct BoardContext;
class OperatorView;
class HistoryWindow;
class TShape;
class TUSBDetector;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Builds the design (controls and timers, Timer1 armed) and then runs FormCreate. With a
  // device path only that interface is identified; without one, the first board found.
  explicit TMainForm(QWidget* parent = nullptr, std::string device_path = {},
                     HistoryOptions history = {});
  ~TMainForm() override;

  // Window life cycle.
  void FormCreate();
  void FormClose();
  void FormResize();

  // Colour the dots from a port image as the board returned it: outputs red while on (and their
  // check boxes set to match), inputs green while their bit reads 0. Empty slots are skipped.
  void ShowOutputs(std::uint32_t mask);
  void ShowInputs1(std::uint32_t mask);
  void ShowInputs2(std::uint32_t mask);

  // Identification on every arrival or removal of a HID interface, and once at creation.
  void OnDeviceChange(QObject* Sender, TDeviceOperation Operation);

  // Status poll, every 300 ms: reads the board and shows what it read.
  void Timer1Timer();
  // Mode switch between working and test mode (commands only; the poll shows the result).
  void Button1Click();
  // Start or stop of the self-test; one test state per tick of Timer2; the speed slider.
  void Button2Click();
  void Timer2Timer();
  void TrackBar1Change();
  // Upload of the embedded firmware image to the bootloader.
  void Button3Click();

  // Shared handler of the 25 output check boxes: switches output Tag of the board on or off.
  // Runs on every change of a box's state, also when code sets it; sends nothing unless the
  // board runs its application firmware.
  void CheckBoxClick(QCheckBox* sender);

  // The result grid addressed as rows 0 (header) to 23 (step n in row n).
  int StringGridRow() const;  // the selected row, 1 to 23
  int StringGridRowCount() const;
  QString StringGridCell(int col, int row) const;
  void SetStringGridCell(int col, int row, const QString& text);

  THandle hid_handle() const { return HidHandle; }

  // For the history record: how the last run (or the one under way) was interrupted, in
  // Russian: paused because the board went away, resumed on a board with another path or serial
  // number. Empty for a run that went through on one board.
  QString RunNote() const;
  // The history window (Ctrl+H): the last runs of the board that is open.
  void ShowHistory();
  // Blocks until the records handed to the history so far (a closed window's aborted run
  // included) are written or spooled: for an end that does not wait for the window to go.
  void WaitForRecords();
  HistoryWindow* history_window() const { return history_window_.get(); }

  // Design: regions of the window.
  QFrame* Panel1 = nullptr;  // top bar
  QFrame* Panel2 = nullptr;  // test panel
  QFrame* Panel3 = nullptr;  // board picture with the status block
  QFrame* Panel4 = nullptr;  // result panel
  // Why a board that is present does not connect (held by another program, no access); in the
  // top bar, which the design leaves empty.
  QLabel* BoardNote = nullptr;
  // Records that wait to be sent to the history, or one that could not be kept, are told of
  // here (top bar, right).
  QLabel* HistoryNote = nullptr;

  // Design: status block (children of Panel3). The dots, the output check boxes and the fixed
  // captions are reached through the indicator arrays or by object name.
  QFrame* Bevel1 = nullptr;
  QLabel* StaticText7 = nullptr;   // connection status
  QLabel* StaticText8 = nullptr;   // firmware version
  QLabel* StaticText9 = nullptr;   // bootloader version
  QLabel* StaticText10 = nullptr;  // logic
  QLabel* StaticText12 = nullptr;  // input control
  QLabel* StaticText14 = nullptr;  // output control
  QPushButton* Button1 = nullptr;  // mode switch; Tag = board mode
  QFrame* Panel5 = nullptr;        // update panel, hidden until the bootloader runs
  QLabel* Label47 = nullptr;       // version of the embedded image
  QPushButton* Button3 = nullptr;  // start the update
  QProgressBar* ProgressBar1 = nullptr;

  // Design: test panel (children of Panel2).
  QRadioButton* RadioButton1 = nullptr;  // whole plan
  QRadioButton* RadioButton2 = nullptr;  // one step
  QCheckBox* CheckBox1 = nullptr;        // repeat
  QPushButton* Button2 = nullptr;        // start/stop; Tag = run flag
  QLabel* Label38 = nullptr;             // checks done
  QLabel* Label40 = nullptr;             // errors
  QLabel* Label42 = nullptr;             // step under way
  QSlider* TrackBar1 = nullptr;          // test speed

  // Design: result grid (fills Panel4).
  QTableWidget* StringGrid1 = nullptr;

  QTimer* Timer1 = nullptr;  // status poll
  QTimer* Timer2 = nullptr;  // test sequencer

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Tests reach the private fields below through this class only.
  friend class TMainFormTestAccess;

  // Design loading; the bodies live in main_form_layout.cpp.
  void LoadDesign();
  void BuildPicture();
  void BuildStatusBlock();
  void BuildTestPanel();
  void BuildLabelsAndButtons();
  void BuildResultGrid();

  // FormCreate's last two steps: the indicator map, then the grid's rows.
  void BuildIndicatorMap();
  void FillResultGrid();

  // Binds the timers and buttons to their handlers.
  void ConnectHandlers();
  // Writes the record of a flash once its end is known.
  void RecordFlashEnd();
  // The poll's display: the board-state byte, and everything by connection state.
  void ShowBoardState(std::uint8_t state);
  void ShowConnection();
  void EnableTestControls(bool enabled);
  // The note on boards that the last identification passed over.
  void ShowSkippedBoards(const std::vector<SkippedInterface>& skipped);

  class SequencerPanel;

  // The window's board as the board logic and the window's own views take it: HidHandle with
  // app_dev and boot_dev.
  BoardContext board_context();

  THandle HidHandle = INVALID_HANDLE_VALUE;
  // The only interface to identify (--device); empty for the first board found.
  std::string device_path;
  // A board was passed over because another program holds it: the poll looks again, so that
  // the board connects once it is free, with no replug.
  bool board_held_elsewhere = false;
  QString AppDir;
  // Input dots by slot 1 to 43 (slot 17 empty); output dots and their check boxes by output
  // number 2 to 26 (slot 1 empty: output 1 has neither).
  SlotArray<TShape, 43> input_bulb_array;
  SlotArray<TShape, 26> output_bulb_array;
  SlotArray<QCheckBox, 26> output_check_array;
  // Last port images that the poll read.
  std::uint32_t cur_output_mask = 0;
  std::uint32_t cur_input_mask1 = 0;
  std::uint32_t cur_input_mask2 = 0;
  // The self-test; its step, counters and state live in the sequencer.
  std::unique_ptr<SequencerPanel> sequencer_panel;
  TestSequencer test_sequencer;
  std::unique_ptr<TUSBDetector> USBDetect;
  // Status line, verdict, grid marks and the picture during a run, beside the form's own texts.
  std::unique_ptr<OperatorView> operator_view;
  // The interface that the identification opened last: the board of a run's record.
  HidInterface opened_board;
  // The test history: the window's runs and flashes, written off the event loop, and its window.
  WindowRunHistory run_history;
  WindowFlashHistory flash_history;
  std::unique_ptr<WindowHistory> window_history;
  std::unique_ptr<HistoryWindow> history_window_;
};
