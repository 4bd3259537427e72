/*
 * Routes callers to one process-wide HID layer through a non-owning pointer, which starts at, and
 * returns on release to, a fallback that fails every open and transfer. A bound layer must outlive
 * its binding.
 */
#include "device/hid_platform.h"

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

std::string NarrowSerial(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != L'\0'; ++text)
    narrow += *text > 0 && *text < 0x80 ? static_cast<char>(*text) : '?';
  return narrow;
}
