#include "unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QResizeEvent>
#include <QTimer>

#include "design.h"

namespace {

constexpr int kPollIntervalMs = 300;
constexpr int kTestIntervalMs = 20;

QFrame* MakePanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  return panel;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
  LoadDesign();
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::LoadDesign() {
  setObjectName(QStringLiteral("MainForm"));
  // The width is fixed; the window may grow downwards from its design height.
  setFixedWidth(design::kClientWidth);
  setMinimumHeight(design::kClientHeight);
  resize(design::kClientWidth, design::kClientHeight);
  move(design::kLeft, design::kTop);

  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);

  Panel1 = MakePanel(this, "Panel1");
  Panel4 = MakePanel(this, "Panel4");
  Panel2 = MakePanel(this, "Panel2");
  Panel3 = MakePanel(this, "Panel3");

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kPollIntervalMs);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(kTestIntervalMs);
  Timer1->start();

  FormResize();
}

void TMainForm::FormCreate() {
  AppDir = QCoreApplication::applicationDirPath();
  setWindowTitle(design::kCaptionPrefix + QString::number(design::kProgramVersionMajor) + '.' +
                 QString::number(design::kProgramVersionMinor));
  QGuiApplication::setApplicationDisplayName(windowTitle());

  app_dev.connected = false;
  app_dev.vid = kBoardVendorId;
  app_dev.pid = kBoardProductId;
  boot_dev.connected = false;
  boot_dev.vid = kBoardVendorId;
  boot_dev.pid = kBoardProductId;
  boot_dev.dev_code = DEVCODE_BOOT;
}

void TMainForm::FormClose() { CloseDevice(HidHandle); }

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

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}
