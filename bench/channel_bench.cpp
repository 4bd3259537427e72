// The command channel's cost over the raw platform calls: the shipped image's worth of data
// reports through SendData, against set_feature called directly for the same reports.
#include <algorithm>
#include <vector>

#include "bench/bench_main.h"
#include "device/tv7r45_device.h"
#include "sim/emulated_hid_platform.h"

namespace {

constexpr std::size_t kImageSize = 233872;

// A bootloader that has been told an image of kImageSize is coming, and the handle to it.
class PreparedBootloader {
 public:
  PreparedBootloader() : id_(hid_.add_board(FirmwareKind::Bootloader)), binding_(hid_) {}
  ~PreparedBootloader() { hid_.close(handle_); }

  THandle prepare() {
    hid_.close(handle_);
    hid_.board(id_).restart(FirmwareKind::Bootloader);
    handle_ = hid_.open(hid_.path(id_));
    SendCommand(handle_, {CMD_BEGIN_UPDATE, kImageSize, kImageSize >> 16});
    return handle_;
  }
  EmulatedHidPlatform& hid() { return hid_; }

 private:
  EmulatedHidPlatform hid_;
  EmulatedHidPlatform::DeviceId id_;
  ScopedHidBinding binding_;
  THandle handle_ = INVALID_HANDLE_VALUE;
};

const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> image(kImageSize, 0x5A);
  return image;
}

void BM_SendData(benchmark::State& state) {
  PreparedBootloader board;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const THandle handle = board.prepare();
    state.ResumeTiming();
    const std::uint64_t before = AllocationCount();
    benchmark::DoNotOptimize(SendData(handle, Image()));
    allocations += AllocationCount() - before;
  }
  state.counters["reports"] = (kImageSize + kReportDataSize - 1) / kReportDataSize;
  state.counters["allocs/run"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SendData)->Unit(benchmark::kMicrosecond);

// The same reports, built beforehand: what the transfers cost without the channel.
void BM_RawSetFeature(benchmark::State& state) {
  PreparedBootloader board;
  std::vector<FeatureReport> reports;
  for (std::size_t sent = 0; sent < kImageSize; sent += kReportDataSize) {
    FeatureReport& report = reports.emplace_back();
    const std::size_t n = std::min(kReportDataSize, kImageSize - sent);
    std::copy_n(Image().begin() + static_cast<std::ptrdiff_t>(sent), n, report.begin() + 1);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const THandle handle = board.prepare();
    state.ResumeTiming();
    // Through the layer's interface, as the channel calls it.
    HidPlatform& hid = BoundHidPlatform();
    for (const FeatureReport& report : reports) {
      benchmark::DoNotOptimize(hid.set_feature(handle, report));
    }
  }
}
BENCHMARK(BM_RawSetFeature)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"SendData over raw set_feature, 3,655 reports", "BM_SendData", "BM_RawSetFeature"}});
}
