/*
 * Turns one byte string into a whole exchange with the reply reader. The first two bytes choose
 * the device code and the reply length, and the rest becomes the reports that InputPlatform hands
 * out. The destination lies between two guard zones in one buffer, and a changed guard byte aborts
 * the process.
 */
#include "tests/support/reply_reader_harness.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "device/tv7r45_device.h"

namespace {

constexpr std::uint8_t kGuard = 0xCD;
constexpr std::size_t kGuardSize = 16;
constexpr std::size_t kMaxReply = 200;

void Check(bool condition) {
  if (!condition)
    std::abort();
}

// Answers requests with the reports the input spells out: a length byte, then that many bytes
// (a length over 65 is cut; a length byte of 0xFF is a failed request).
class InputPlatform final : public HidPlatform {
 public:
  explicit InputPlatform(std::span<const std::uint8_t> reports) : reports_(reports) {}

  std::vector<HidInterface> enumerate() override { return {}; }
  THandle open(const std::string&) override { return 1; }
  bool set_feature(THandle, std::span<const std::uint8_t, kFeatureReportSize>) override {
    return true;
  }
  // Each call takes one record off the front: 03 00 55 0A copies three bytes and returns 3. Once
  // the input has run out the call fails. Bytes of the report past the copied ones stay as the
  // caller left them.
  int get_feature(THandle, std::span<std::uint8_t, kFeatureReportSize> report) override {
    if (reports_.empty())
      return -1;
    const std::uint8_t length = reports_.front();
    reports_ = reports_.subspan(1);
    if (length == 0xFF)
      return -1;
    const std::size_t n = std::min<std::size_t>({length, report.size(), reports_.size()});
    std::copy_n(reports_.begin(), n, report.begin());
    reports_ = reports_.subspan(n);
    return static_cast<int>(n);
  }
  void close(THandle) override {}

 private:
  std::span<const std::uint8_t> reports_;
};

}  // namespace

void RunReplyReaderOn(std::span<const std::uint8_t> input) {
  if (input.size() < 2)
    return;
  const std::uint16_t code = (input[0] & 1) != 0 ? DEVCODE_APP : DEVCODE_APP_OLD;
  // The remainder keeps the length within 0 to 200: a byte of 200 gives 200, 201 gives 0.
  const std::size_t count = input[1] % (kMaxReply + 1);
  InputPlatform platform(input.subspan(2));
  ScopedHidBinding binding(platform);

  std::vector<std::uint8_t> buffer(kGuardSize + count + kGuardSize, kGuard);
  const std::span<std::uint8_t> dest = std::span(buffer).subspan(kGuardSize, count);
  ReadReply(1, dest, code);
  Check(std::all_of(buffer.begin(), buffer.begin() + kGuardSize,
                    [](std::uint8_t b) { return b == kGuard; }));
  Check(std::all_of(buffer.end() - kGuardSize, buffer.end(),
                    [](std::uint8_t b) { return b == kGuard; }));
}
