#include "tests/e2e/guest_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <cstdio>

#include "device/tv7r45_device.h"

namespace {

// The longest the event loop sleeps before a wait looks at its condition again.
constexpr std::chrono::milliseconds kWaitTick{5};

}  // namespace

RealHidBinding::RealHidBinding() {
  BindHidPlatform(hid_);
  BindDeviceNotifier(notifier_);
}

RealHidBinding::~RealHidBinding() {
  ReleaseDeviceNotifier();
  ReleaseHidPlatform();
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  QTimer tick;  // wakes the blocking wait below, so that the deadline is seen
  tick.start(kWaitTick);
  while (!done()) {
    if (deadline.hasExpired())
      return done();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void ResetDeviceRecords() {
  app_dev = {false, kBoardVendorId, kBoardProductId, 0, 0, 0};
  boot_dev = {false, kBoardVendorId, kBoardProductId, DEVCODE_BOOT, 0, 0};
}

void PrintFigure(const std::string& text) {
  std::printf("e2e figure: %s [%s build]\n", text.c_str(), TV7R45_E2E_BUILD);
  std::fflush(stdout);
}
