#include "hid_platform.h"

namespace {

class UnboundHidPlatform final : public HidPlatform {
 public:
  std::vector<HidInterface> enumerate() override { return {}; }
  THandle open(const std::string&) override { return INVALID_HANDLE_VALUE; }
  bool set_feature(THandle, std::span<const std::uint8_t, kFeatureReportSize>) override {
    return false;
  }
  int get_feature(THandle, std::span<std::uint8_t, kFeatureReportSize>) override { return -1; }
  void close(THandle) override {}
};

UnboundHidPlatform unbound_platform;
HidPlatform* bound_platform = &unbound_platform;

}  // namespace

HidPlatform& BoundHidPlatform() {
  return *bound_platform;
}
void BindHidPlatform(HidPlatform& platform) {
  bound_platform = &platform;
}
void ReleaseHidPlatform() {
  bound_platform = &unbound_platform;
}

std::string DeniedAccessHint(const std::string& path) {
  return "no permission to open " + path +
         "; install the udev rule 60-tv7r45.rules (see README, \"Running against a real "
         "board\") and plug the board in again";
}
