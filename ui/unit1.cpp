#include "ui/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTableWidget>
#include <cstddef>
#include <optional>

#include "board/board_context.h"
#include "board/manual_control.h"
#include "data/define.h"
#include "device/version_word.h"
#include "device/watcher/usb_detect.h"
#include "resources/firmware.h"
#include "ui/design.h"
#include "ui/dot_images.h"
#include "ui/history_window.h"
#include "ui/keyboard.h"
#include "ui/operator_view.h"
#include "ui/sequencer_panel.h"
#include "ui/shape.h"
#include "ui/tag.h"

namespace {

// "v 1.0.9.": every number followed by a point, as the poll shows versions.
QString ImageVersionText() {
  return design::kVersionPrefix + QString::fromStdString(VersionText(PackVersion(kImageVersion)));
}

}  // namespace

TMainForm::TMainForm(QWidget* parent, std::string device_path, HistoryOptions history)
    : QWidget(parent),
      device_path(std::move(device_path)),
      sequencer_panel(std::make_unique<SequencerPanel>(*this, board_context())),
      test_sequencer(*sequencer_panel) {
  LoadDesign();
  ConnectHandlers();
  // Before FormCreate, whose identification and grid fill it already follows.
  operator_view =
      std::make_unique<OperatorView>(*this, board_context(), input_bulb_array, output_bulb_array,
                                     output_check_array, test_sequencer);
  window_history = std::make_unique<WindowHistory>(std::move(history), *HistoryNote);
  // Records that waited in the spool since an earlier session go on.
  window_history->forward_spool();
  auto* show_history = new QShortcut(design::kHistoryShortcut, this);
  connect(show_history, &QShortcut::activated, this, &TMainForm::ShowHistory);
  FormCreate();
  SetUpKeyboard(*this, output_check_array);
}

TMainForm::~TMainForm() = default;

void TMainForm::ShowHistory() {
  if (!history_window_)
    history_window_ = std::make_unique<HistoryWindow>(*window_history, this);
  const bool open = app_dev.connected || boot_dev.connected;
  history_window_->show_runs_of(open ? opened_board.path : std::string{},
                                open ? opened_board.serial : std::string{});
  history_window_->show();
  history_window_->raise();
}

void TMainForm::WaitForRecords() {
  window_history->wait_for_records();
}

BoardContext TMainForm::board_context() {
  return {HidHandle, app_dev, boot_dev};
}

QString TMainForm::RunNote() const {
  return operator_view->run_note();
}

void TMainForm::FormCreate() {
  AppDir = QCoreApplication::applicationDirPath();
  setWindowTitle(design::kCaptionPrefix + QString::number(design::kProgramVersionMajor) + '.' +
                 QString::number(design::kProgramVersionMinor));
  QGuiApplication::setApplicationDisplayName(windowTitle());

  InitBoardRecords(app_dev, boot_dev);

  BuildIndicatorMap();
  FillResultGrid();
  Label47->setText(ImageVersionText());

  USBDetect = std::make_unique<TUSBDetector>(GUID_DEVINTERFACE_HID);
  USBDetect->SetOnChange(
      [this](QObject* sender, TDeviceOperation operation) { OnDeviceChange(sender, operation); });
  // A board that is already plugged in is identified before the window is first shown.
  OnDeviceChange(this, doInsert);
}

void TMainForm::FormClose() {
  // A run that the closing window cuts short is kept, as aborted; so is a flash whose end the
  // window has not seen.
  if (Tag(Button2) != 0)
    sequencer_panel->window_closing();
  if (std::optional<FlashRecord> flash = flash_history.window_closing())
    window_history->record(std::move(*flash));
  CloseDevice(HidHandle);
  USBDetect.reset();
}

// The top bar and the board picture keep their height; the result panel takes the rest.
void TMainForm::FormResize() {
  const int w = width();
  const int bottom_height = height() - design::kFixedHeight;
  Panel1->setGeometry(0, 0, w, design::kTopBarHeight);
  Panel4->setGeometry(0, design::kFixedHeight, w, bottom_height);
  Panel2->setGeometry(w - design::kTestPanelWidth, design::kTopBarHeight, design::kTestPanelWidth,
                      design::kPictureHeight);
  Panel3->setGeometry(0, design::kTopBarHeight, w - design::kTestPanelWidth,
                      design::kPictureHeight);
}

void TMainForm::FillResultGrid() {
  StringGrid1->setRowCount(static_cast<int>(kTestStepCount));
  for (int col = 0; col < design::kGridColumnCount; ++col) {
    SetStringGridCell(col, 0, design::kGridHeader[col]);
  }
  int row = 0;
  for (const TTest& step : TEST_PLAN) {
    ++row;
    SetStringGridCell(design::kGridStepColumn, row, QString::number(row));
    SetStringGridCell(design::kGridOutputColumn, row,
                      QString::fromUtf8(step.output_text.data(),
                                        static_cast<qsizetype>(step.output_text.size())));
    SetStringGridCell(
        design::kGridInputColumn, row,
        QString::fromUtf8(step.input_text.data(), static_cast<qsizetype>(step.input_text.size())));
    SetStringGridCell(design::kGridResultColumn, row, design::kVerdictNotRun);
  }
  StringGrid1->setCurrentCell(0, design::kGridOutputColumn);
}

int TMainForm::StringGridRow() const {
  return StringGrid1->currentRow() + 1;
}

int TMainForm::StringGridRowCount() const {
  return StringGrid1->rowCount() + 1;
}

QString TMainForm::StringGridCell(int col, int row) const {
  const QTableWidgetItem* item =
      row == 0 ? StringGrid1->horizontalHeaderItem(col) : StringGrid1->item(row - 1, col);
  return item != nullptr ? item->text() : QString();
}

void TMainForm::SetStringGridCell(int col, int row, const QString& text) {
  if (row == 0) {
    StringGrid1->setHorizontalHeaderItem(col, new QTableWidgetItem(text));
    return;
  }
  QTableWidgetItem* item = StringGrid1->item(row - 1, col);
  if (item != nullptr) {
    item->setText(text);
    return;
  }
  item = new QTableWidgetItem(text);
  if (col == design::kGridStepColumn) {
    // The step numbers form a fixed column: drawn like the header and never selected.
    item->setFlags(Qt::ItemIsEnabled);
    item->setBackground(StringGrid1->palette().button());
  }
  StringGrid1->setItem(row - 1, col, item);
}

void TMainForm::ShowOutputs(std::uint32_t mask) {
  for (int slot = 1; slot <= output_bulb_array.size(); ++slot) {
    TShape* dot = output_bulb_array[slot];
    if (dot == nullptr)
      continue;
    const bool on = (mask & OUTPUT_BITS[static_cast<std::size_t>(dot->Tag)]) != 0;
    dot->set_brush_color(on ? design::kOutputOnColor : design::kDotOffColor);
    // A change of state runs CheckBoxClick right here, before the next slot.
    if (QCheckBox* box = output_check_array[slot])
      box->setChecked(on);
  }
}

void TMainForm::ShowInputs1(std::uint32_t mask) {
  PaintInputDots(input_bulb_array, DotGroup::kInputs1, mask);
}

void TMainForm::ShowInputs2(std::uint32_t mask) {
  PaintInputDots(input_bulb_array, DotGroup::kInputs2, mask);
}

void TMainForm::CheckBoxClick(QCheckBox* sender) {
  if (!app_dev.connected)
    return;
  // Send and forget: the next poll shows what the board made of it.
  SwitchOutput(HidHandle, Tag(sender), sender->isChecked());
  // The poll is off while a run lasts, so a box that changes now was switched by hand: the run
  // can no longer speak for the board.
  if (test_sequencer.running())
    sequencer_panel->output_switched_by_hand(Tag(sender), sender->isChecked());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}
