// One board as the board logic talks to it: the handle open on it and its records in both
// firmwares. The window's context is its HidHandle with app_dev and boot_dev; a program that
// serves several boards keeps one BoardRecords each.
#pragma once

#include "device/tv7r45_device.h"

struct BoardContext {
  THandle& handle;
  TDeviceInfo& app;
  TDeviceInfo& boot;
};

// The records of one board, set up as the window sets up its own at creation (the board's ids,
// the bootloader's device code), and the handle, closed when the records go.
class BoardRecords {
 public:
  BoardRecords();
  ~BoardRecords() { CloseDevice(handle_); }
  BoardRecords(const BoardRecords&) = delete;
  BoardRecords& operator=(const BoardRecords&) = delete;

  BoardContext context() { return {handle_, app_, boot_}; }
  THandle handle() const { return handle_; }
  const TDeviceInfo& app() const { return app_; }
  const TDeviceInfo& boot() const { return boot_; }
  TDeviceInfo& app() { return app_; }
  TDeviceInfo& boot() { return boot_; }
  bool connected() const { return app_.connected || boot_.connected; }

 private:
  THandle handle_ = INVALID_HANDLE_VALUE;
  TDeviceInfo app_;
  TDeviceInfo boot_;
};

// Gives both records of a board the board's ids and the bootloader's record its device code,
// leaving them not connected.
void InitBoardRecords(TDeviceInfo& app, TDeviceInfo& boot);
