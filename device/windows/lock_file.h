// The lock that keeps two of our programs off one board on Windows: a lock file per device path
// (in %LOCALAPPDATA%\tv7r45\locks) held open for writing without write sharing for as long as the
// program keeps the board open. It holds the holder's program name and process id for the next
// comer to read; the system closes it when the process ends, however it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "device/hid_platform.h"
#include "device/windows/win32.h"

class BoardLockFile {
 public:
  // Takes the lock of the device at device_path (in folder; empty: the user's lock folder)
  // without waiting. On failure the lock is empty and error says why: Busy (held; holder names
  // who holds it, when the file tells) or Failed (the lock folder or file cannot be made).
  static BoardLockFile Take(const std::string& device_path,
                            const std::filesystem::path& folder = {});

  bool held() const { return static_cast<bool>(file_); }
  OpenError error() const { return error_; }
  const DeviceHolder& holder() const { return holder_; }

 private:
  SystemHandle file_;
  OpenError error_ = OpenError::None;
  DeviceHolder holder_;
};

// The user's lock folder: %LOCALAPPDATA%\tv7r45\locks, or under the temporary folder when the
// variable is not set.
std::filesystem::path LockFolder();

// The lock file's name for a device path: the path folded to lower case (Windows paths ignore
// case) with every character but letters, digits, '.', '-' and '_' made '_', and ".lock".
std::string LockFileName(std::string_view device_path);

// What a lock file holds: "program pid". Nothing for text that is not that.
std::string HolderText(const DeviceHolder& holder);
std::optional<DeviceHolder> ParseHolderText(std::string_view text);
