#include "emulated_window_setup.h"

#include "device_change.h"
#include "tv7r45_device.h"

EmulatedWindowSetUp::EmulatedWindowSetUp() {
  app_dev = {};
  boot_dev = {};
  BindDeviceNotifier(notifier_);
}

EmulatedWindowSetUp::~EmulatedWindowSetUp() {
  ReleaseDeviceNotifier();
}
