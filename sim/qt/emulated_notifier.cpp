#include "sim/qt/emulated_notifier.h"

#include <QMetaObject>
#include <QObject>

namespace {

class EmulatedRegistration final : public DeviceNotification {
 public:
  EmulatedRegistration(EmulatedHidPlatform& platform, DeviceNotifier::Callback callback)
      : platform_(platform), callback_(std::move(callback)) {
    subscription_ = platform_.subscribe([this](const HidEvent& event) { post(event); });
  }
  ~EmulatedRegistration() override { platform_.unsubscribe(subscription_); }

 private:
  // Events can come from inside a transfer (a board restarting after an upload); the watcher's
  // owner must only hear of them once that exchange is over. Queued calls on context_ are
  // dropped with it when the registration is withdrawn.
  void post(const HidEvent& event) {
    const TDeviceOperation operation = event.kind == HidEventKind::Added ? doInsert : doRemove;
    QMetaObject::invokeMethod(
        &context_, [this, operation] { callback_(operation); }, Qt::QueuedConnection);
  }

  EmulatedHidPlatform& platform_;
  DeviceNotifier::Callback callback_;
  QObject context_;
  int subscription_ = 0;
};

}  // namespace

std::unique_ptr<DeviceNotification> EmulatedNotifier::register_notification(const TGUID& cls,
                                                                            Callback callback) {
  if (cls != GUID_DEVINTERFACE_HID && cls != GUID_DEVINTERFACE_USB_DEVICE)
    return nullptr;
  return std::make_unique<EmulatedRegistration>(platform_, std::move(callback));
}
