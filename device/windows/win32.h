// The Windows API as the Windows sources of the device unit use it: the system headers, the HID
// class library's declarations (C linkage) and an owned system handle.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <cfgmgr32.h>
#include <dbt.h>
#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <string>
#include <string_view>
#include <utility>

#include "base/windows/win32_text.h"

// The system's INVALID_HANDLE_VALUE is a macro that would stand in for the device unit's constant
// of that name (a 32-bit handle of ours); system handles are compared with kNoSystemHandle.
inline const HANDLE kNoSystemHandle = INVALID_HANDLE_VALUE;
#undef INVALID_HANDLE_VALUE

// A system handle (a file, a device), closed when the owner goes.
class SystemHandle {
 public:
  SystemHandle() = default;
  // Takes ownership of handle (kNoSystemHandle or null: none).
  explicit SystemHandle(HANDLE handle) : handle_(handle == nullptr ? kNoSystemHandle : handle) {}
  ~SystemHandle() { reset(); }
  SystemHandle(SystemHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoSystemHandle)) {}
  SystemHandle& operator=(SystemHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, kNoSystemHandle);
    }
    return *this;
  }
  SystemHandle(const SystemHandle&) = delete;
  SystemHandle& operator=(const SystemHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNoSystemHandle; }
  void reset() {
    if (handle_ != kNoSystemHandle)
      ::CloseHandle(handle_);
    handle_ = kNoSystemHandle;
  }

 private:
  HANDLE handle_ = kNoSystemHandle;
};
