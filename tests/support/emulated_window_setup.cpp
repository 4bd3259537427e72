/*
 * Resets the shared device records, ties the notifier to the set-up's lifetime, and provides a
 * bounded wait that keeps Qt events flowing.
 */
#include "tests/support/emulated_window_setup.h"

#include <QDeadlineTimer>
#include <QTest>

#include "device/device_change.h"
#include "device/tv7r45_device.h"

namespace {

// Between looks at the condition, the event loop runs this long.
constexpr int kEventSliceMs = 5;

}  // namespace

EmulatedWindowSetUp::EmulatedWindowSetUp()
    : data_home_variable_(kDataHomeVariable, data_home_.path().c_str()) {
  app_dev = {};
  boot_dev = {};
  BindDeviceNotifier(notifier_);
}

EmulatedWindowSetUp::~EmulatedWindowSetUp() {
  ReleaseDeviceNotifier();
}

bool EventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const QDeadlineTimer deadline(limit);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero.
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QTest::qWait(kEventSliceMs);
  }
  return true;
}
