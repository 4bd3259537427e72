#include "device/watcher/usb_detect.h"

namespace {

ApplicationExceptionHandler& ExceptionHandler() {
  static ApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationExceptionHandler(ApplicationExceptionHandler handler) {
  ExceptionHandler() = std::move(handler);
}

TUSBDetector::TUSBDetector(const TGUID& cg, QObject* parent) : QObject(parent), FClassGUID(cg) {
  RegisterNotification();
}

TUSBDetector::~TUSBDetector() {
  UnregisterNotification();
}

void TUSBDetector::SetClassGUID(const TGUID& value) {
  if (value == FClassGUID)
    return;
  FClassGUID = value;
  UnregisterNotification();
  RegisterNotification();
}

void TUSBDetector::RegisterNotification() {
  FNotifyHandle = BoundDeviceNotifier().register_notification(
      FClassGUID, [this](TDeviceOperation operation) { Notify(operation); });
}

void TUSBDetector::UnregisterNotification() {
  FNotifyHandle.reset();
}

// An exception from the owner's handler must not end the event loop: it goes to the
// application's handler, and the watcher stays registered for the next event.
void TUSBDetector::Notify(TDeviceOperation operation) {
  try {
    DoChange(operation);
  } catch (...) {
    const ApplicationExceptionHandler& handler = ExceptionHandler();
    if (!handler)
      throw;
    handler(std::current_exception());
  }
}

void TUSBDetector::DoChange(TDeviceOperation operation) {
  if (FOnChange)
    FOnChange(this, operation);
}
