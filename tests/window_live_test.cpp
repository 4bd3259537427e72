// The window on a real display, used as a technician uses it: shown on the system's own platform
// (not offscreen), the emulated board found, the test mode and ПУСК clicked with the mouse, the
// whole self-test run by the window's own timers. The screen is saved as a PNG for a person to
// look at (TV7R45_LIVE_SCREENSHOT names the file).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <cstdlib>

#include "device/firmware_kind.h"
#include "tests/support/emulated_window_setup.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

constexpr int kPlanSteps = 23;
const QString kConnected = QStringLiteral("подключен");
const QString kStart = QStringLiteral("ПУСК");
const QString kPassed = QStringLiteral("ПРОЙДЕН");

// A saved screen that is one colour throughout shows nothing: the window was not drawn on it.
bool ShowsSomething(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      if (image.pixel(x, y) != first)
        return true;
    }
  }
  return false;
}

TEST(WindowLive, TestModeAndStart_RunTheWholePlanWithoutAnError) {
  ASSERT_NE(QGuiApplication::platformName(), "offscreen") << "needs a display";
  EmulatedWindowSetUp setup;
  setup.hid.add_board(FirmwareKind::MarkedApplication);
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(EventsUntil([&] { return form.StaticText7->text() == kConnected; }))
      << form.StaticText7->text().toStdString();

  QTest::mouseClick(form.Button1, Qt::LeftButton);
  ASSERT_TRUE(EventsUntil([&] { return Tag(form.Button1) == 1; })) << "not in test mode";
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  ASSERT_TRUE(EventsUntil([&] { return form.Button2->text() != kStart; })) << "did not start";
  ASSERT_TRUE(EventsUntil([&] { return form.Button2->text() == kStart; })) << "did not finish";

  EXPECT_EQ(form.Label38->text(), QString::number(kPlanSteps));  // Проверок
  EXPECT_EQ(form.Label40->text(), "0");                          // Ошибок
  for (int row = 1; row <= kPlanSteps; ++row)
    EXPECT_EQ(form.StringGridCell(3, row), kPassed) << "row " << row;

  const QImage screen = form.screen()->grabWindow(0).toImage();
  EXPECT_TRUE(ShowsSomething(screen)) << "the screen is blank";
  if (const char* file = std::getenv("TV7R45_LIVE_SCREENSHOT")) {
    EXPECT_TRUE(screen.save(QString::fromLocal8Bit(file), "PNG")) << file;
  }
}

}  // namespace
