#include "emulated_window_setup.h"

#include <QDeadlineTimer>
#include <QTest>
#include <cstdlib>

#include "device_change.h"
#include "tv7r45_device.h"

namespace {

constexpr char kDataHome[] = "XDG_DATA_HOME";
// Between looks at the condition, the event loop runs this long.
constexpr int kEventSliceMs = 5;

}  // namespace

EmulatedWindowSetUp::EmulatedWindowSetUp() {
  if (const char* before = std::getenv(kDataHome))
    data_home_before_ = before;
  setenv(kDataHome, data_home_.path().c_str(), 1);
  app_dev = {};
  boot_dev = {};
  BindDeviceNotifier(notifier_);
}

EmulatedWindowSetUp::~EmulatedWindowSetUp() {
  ReleaseDeviceNotifier();
  if (data_home_before_)
    setenv(kDataHome, data_home_before_->c_str(), 1);
  else
    unsetenv(kDataHome);
}

bool EventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QTest::qWait(kEventSliceMs);
  }
  return true;
}
