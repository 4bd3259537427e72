// libFuzzer target for the identification: whatever a device with the board's ids answers to
// the identify command, the records end in one of the three connection states (or none), with
// the handle open exactly when one of them is connected.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "board/board_context.h"
#include "board/identification.h"
#include "device/tv7r45_device.h"

namespace {

void Check(bool condition) {
  if (!condition)
    std::abort();
}

// One interface with the board's ids; commands are accepted or refused and requests answered
// as the input spells out: a byte whose bit 0 says whether the next command is accepted, then
// for each request a length byte and that many bytes (0xFF: the request fails).
class InputBoard final : public HidPlatform {
 public:
  explicit InputBoard(std::span<const std::uint8_t> input) : input_(input) {}

  std::vector<HidInterface> enumerate() override {
    return {{"fuzz:/board", kBoardVendorId, kBoardProductId, {}}};
  }
  THandle open(const std::string&) override {
    ++open_handles;
    return kHandle;
  }
  bool set_feature(THandle handle, std::span<const std::uint8_t, kFeatureReportSize>) override {
    Check(handle == kHandle && open_handles == 1);
    return next() % 2 == 0;
  }
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override {
    Check(handle == kHandle && open_handles == 1);
    const int length = next();
    if (length == 0xFF)
      return -1;
    const std::size_t n =
        std::min<std::size_t>({static_cast<std::size_t>(length), report.size(), input_.size()});
    std::copy_n(input_.begin(), n, report.begin());
    input_ = input_.subspan(n);
    return static_cast<int>(n);
  }
  void close(THandle handle) override {
    Check(handle == kHandle);
    --open_handles;
  }

  int open_handles = 0;

 private:
  static constexpr THandle kHandle = 7;

  // The next input byte; a request past the end fails.
  int next() {
    if (input_.empty())
      return 0xFF;
    const std::uint8_t b = input_.front();
    input_ = input_.subspan(1);
    return b;
  }

  std::span<const std::uint8_t> input_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputBoard board({data, size});
  ScopedHidBinding binding(board);
  BoardRecords records;
  IdentifyBoard(records.context(), doInsert);
  const TDeviceInfo& app = records.app();
  const TDeviceInfo& boot = records.boot();
  Check(!(app.connected && boot.connected));
  Check(records.connected() == (records.handle() != INVALID_HANDLE_VALUE));
  Check(board.open_handles == (records.connected() ? 1 : 0));
  if (app.connected)
    Check(app.dev_code == DEVCODE_APP || app.dev_code == DEVCODE_APP_OLD);
  if (boot.connected)
    Check(app.dev_code == DEVCODE_BOOT);
  Check(boot.dev_code == DEVCODE_BOOT);
  return 0;
}
