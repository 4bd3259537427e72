// What a test of the main window against the emulated board starts from: the window's records
// (app_dev, boot_dev) as a fresh program finds them, an emulated HID platform bound with its
// device notifier, and a data folder of its own (XDG_DATA_HOME, on Windows LOCALAPPDATA: where
// the history's default store and spool live), for as long as the set-up lives. A fixture derives
// from it; a plain test makes one before its window, so that the window goes first.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "device/hid_platform.h"
#include "sim/emulated_hid_platform.h"
#include "sim/qt/emulated_notifier.h"
#include "tests/support/history_places.h"
#include "tests/support/scoped_env.h"

class EmulatedWindowSetUp {
 public:
  EmulatedWindowSetUp();
  ~EmulatedWindowSetUp();
  EmulatedWindowSetUp(const EmulatedWindowSetUp&) = delete;
  EmulatedWindowSetUp& operator=(const EmulatedWindowSetUp&) = delete;

  EmulatedHidPlatform hid;
  // The test's data folder.
  const std::string& data_home() const { return data_home_.path(); }
  // A folder in which no store or spool can be made.
  std::string unmakeable_folder() const { return UnmakeableFolder(data_home_); }

 private:
  TempFolder data_home_;
  ScopedEnv data_home_variable_;
  EmulatedNotifier notifier_{hid};
  ScopedHidBinding binding_{hid};
};

// How long a test waits for what the window does through its event loop or its history's thread
// before it fails; waits end as soon as their condition holds.
inline constexpr std::chrono::seconds kPatience{60};

// Runs the event loop until condition holds (true) or limit has passed (false).
bool EventsUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = kPatience);
