// What a test of the main window against the emulated board starts from: the window's records
// (app_dev, boot_dev) as a fresh program finds them, and an emulated HID platform bound with its
// device notifier, for as long as the set-up lives. A fixture derives from it; a plain test
// makes one before its window, so that the window goes first.
#pragma once

#include "emulated_hid_platform.h"
#include "emulated_notifier.h"
#include "hid_platform.h"

class EmulatedWindowSetUp {
 public:
  EmulatedWindowSetUp();
  ~EmulatedWindowSetUp();
  EmulatedWindowSetUp(const EmulatedWindowSetUp&) = delete;
  EmulatedWindowSetUp& operator=(const EmulatedWindowSetUp&) = delete;

  EmulatedHidPlatform hid;

 private:
  EmulatedNotifier notifier_{hid};
  ScopedHidBinding binding_{hid};
};
