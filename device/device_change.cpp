/*
 * Keeps one process-wide pointer to the notifier in use, initially a fallback whose registrations
 * return null. The pointer does not own its target, so release it before destroying a bound
 * notifier.
 */
#include "device/device_change.h"

namespace {

class UnboundNotifier final : public DeviceNotifier {
 public:
  std::unique_ptr<DeviceNotification> register_notification(const TGUID&, Callback) override {
    return nullptr;
  }
};

UnboundNotifier unbound_notifier;
DeviceNotifier* bound_notifier = &unbound_notifier;

}  // namespace

DeviceNotifier& BoundDeviceNotifier() {
  return *bound_notifier;
}
void BindDeviceNotifier(DeviceNotifier& notifier) {
  bound_notifier = &notifier;
}
void ReleaseDeviceNotifier() {
  bound_notifier = &unbound_notifier;
}
