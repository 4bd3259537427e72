/*
 * Passes udev's arrivals and removals to a callback from Qt's event loop. Each registration owns a
 * monitor of its own and a socket notifier on its descriptor, so destroying the registration ends
 * the watch.
 */
#include "device/linux/udev_notifier.h"

#include <QSocketNotifier>

namespace {

class UdevMonitorRegistration final : public DeviceNotification {
 public:
  UdevMonitorRegistration(std::unique_ptr<UdevMonitor> monitor, DeviceNotifier::Callback callback)
      : monitor_(std::move(monitor)),
        callback_(std::move(callback)),
        notifier_(monitor_->fd(), QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { receive(); });
  }

 private:
  void receive() {
    // The owner may withdraw this registration from inside a call.
    const DeviceNotifier::Callback callback = callback_;
    // The vector is complete before the first call, so the loop does not go back to monitor_ after
    // a callback has destroyed this object.
    for (const TDeviceOperation operation : monitor_->receive())
      callback(operation);
  }

  std::unique_ptr<UdevMonitor> monitor_;
  DeviceNotifier::Callback callback_;
  // Declared last: it is built after monitor_, whose descriptor it needs, and goes before that
  // descriptor closes.
  QSocketNotifier notifier_;
};

}  // namespace

std::unique_ptr<DeviceNotification> UdevNotifier::register_notification(const TGUID& cls,
                                                                        Callback callback) {
  const auto subsystem = SubsystemForClass(cls);
  if (!subsystem)
    return nullptr;
  auto monitor = UdevMonitor::Create(*subsystem);
  if (!monitor)
    return nullptr;
  return std::make_unique<UdevMonitorRegistration>(std::move(monitor), std::move(callback));
}
