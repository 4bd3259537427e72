// Connection identification: which firmware of the board answers, if any.
#pragma once

#include "board/board_context.h"
#include "device/device_change.h"
#include "device/tv7r45_device.h"

// Brings a board's records and handle up to date after a device arrival or removal of any
// HID interface. An arrival closes the handle, searches the board again and asks it for its
// device code: marked framing first, then, if that read fails, once more in the plain framing.
// On success exactly one record is connected and the handle stays open; otherwise both records
// are not connected and the handle is INVALID_HANDLE_VALUE. A removal closes the handle and
// marks both records not connected.
// search narrows the device search to one interface and collects the ones passed over.
void IdentifyBoard(BoardContext board, TDeviceOperation operation, const DeviceSearch& search = {});

// The same for the window's board: handle with app_dev and boot_dev.
void IdentifyBoard(THandle& handle, TDeviceOperation operation);
