/*
 * Puts a board's two records into their unconnected starting state.
 */
#include "board/board_context.h"

// Fields not assigned here, app.dev_code among them, keep their values.
void InitBoardRecords(TDeviceInfo& app, TDeviceInfo& boot) {
  app.connected = false;
  app.vid = kBoardVendorId;
  app.pid = kBoardProductId;
  boot.connected = false;
  boot.vid = kBoardVendorId;
  boot.pid = kBoardProductId;
  boot.dev_code = DEVCODE_BOOT;
}

BoardRecords::BoardRecords() {
  InitBoardRecords(app_, boot_);
}
