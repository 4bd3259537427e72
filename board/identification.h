// Connection identification: which firmware of the board answers, if any.
#pragma once

#include "device_change.h"
#include "tv7r45_device.h"

// Brings app_dev, boot_dev and the handle up to date after a device arrival or removal of any
// HID interface. An arrival closes the handle, searches the board again and asks it for its
// device code: marked framing first, then, if that read fails, once more in the plain framing.
// On success exactly one record is connected and the handle stays open; otherwise both records
// are not connected and the handle is INVALID_HANDLE_VALUE. A removal closes the handle and
// marks both records not connected.
void IdentifyBoard(THandle& handle, TDeviceOperation operation);
