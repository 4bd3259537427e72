// The watcher: tells its owner when a device interface of one class arrives or goes away.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <memory>

#include "device/device_change.h"

// The event of the watcher: Sender is the watcher, Operation what happened.
using TDeviceChangeEvent = std::function<void(QObject* Sender, TDeviceOperation Operation)>;

// The application's handler for exceptions that escape an event handler (the program shows a
// message box). Without one, such an exception propagates.
using ApplicationExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(ApplicationExceptionHandler handler);

class TUSBDetector : public QObject {
  Q_OBJECT

 public:
  // Registers at once for the class cg with the bound notification service.
  explicit TUSBDetector(const TGUID& cg, QObject* parent = nullptr);
  // Withdraws the registration.
  ~TUSBDetector() override;

  const TDeviceChangeEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TDeviceChangeEvent handler) { FOnChange = std::move(handler); }

  const TGUID& ClassGUID() const { return FClassGUID; }
  // Watching another class moves the registration to it; the same class changes nothing.
  void SetClassGUID(const TGUID& value);

  // Whether the registration succeeded (a failed one leaves the watcher silent).
  bool registered() const { return FNotifyHandle != nullptr; }

 private:
  void RegisterNotification();
  void UnregisterNotification();
  void Notify(TDeviceOperation operation);
  void DoChange(TDeviceOperation operation);

  std::unique_ptr<DeviceNotification> FNotifyHandle;
  TDeviceChangeEvent FOnChange;
  TGUID FClassGUID;
};
