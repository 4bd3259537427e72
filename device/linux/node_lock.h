// The advisory lock that keeps two of our programs off one board: an exclusive flock on the
// board's device node, held for as long as the program keeps the board open. The kernel drops it
// when the process ends, however it ends.
#pragma once

#include <string>

#include "base/unique_fd.h"
#include "device/hid_platform.h"

class NodeLock {
 public:
  // Opens the node and takes the lock without waiting. On failure the lock is empty and error
  // says why: Denied (no access to the node), Busy (held; holder names who holds it, when the
  // system tells), NotFound or Failed.
  static NodeLock Take(const std::string& node);

  bool held() const { return static_cast<bool>(fd_); }
  OpenError error() const { return error_; }
  const DeviceHolder& holder() const { return holder_; }

 private:
  UniqueFd fd_;
  OpenError error_ = OpenError::None;
  DeviceHolder holder_;
};

// The process holding a flock on the file at path, from the kernel's lock table (/proc/locks),
// with its program name; an empty holder when none is listed or the table cannot be read.
DeviceHolder FindFlockHolder(const std::string& path);

// One line of the kernel's lock table matched against a file: the holder's pid when the line is
// a flock on the file with device major:minor and inode ino; 0 otherwise.
int FlockHolderPid(const std::string& line, unsigned major, unsigned minor, unsigned long ino);
