// The main window: the board picture, its status block, the test panel and the result grid.
#pragma once

#include <QString>
#include <QWidget>

#include "tv7r45_device.h"

class QCloseEvent;
class QFrame;
class QResizeEvent;
class QTimer;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Builds the design (controls and timers, Timer1 armed) and then runs FormCreate.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Window life cycle.
  void FormCreate();
  void FormClose();
  void FormResize();

  THandle hid_handle() const { return HidHandle; }

  // Design: regions of the window.
  QFrame* Panel1 = nullptr;  // top bar
  QFrame* Panel2 = nullptr;  // test panel
  QFrame* Panel3 = nullptr;  // board picture with the status block
  QFrame* Panel4 = nullptr;  // result panel

  QTimer* Timer1 = nullptr;  // status poll
  QTimer* Timer2 = nullptr;  // test sequencer

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LoadDesign();

  THandle HidHandle = INVALID_HANDLE_VALUE;
  QString AppDir;
};
