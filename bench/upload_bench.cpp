// The firmware upload against the raw transfers it consists of: the shipped image's 3,656
// reports (header and data) at zero delay, and with a 1 ms delay per transfer as a full-speed
// USB control transfer takes; and the upload traced (--trace) against the upload, to a file in
// the system's temporary folder.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "board/firmware_upload.h"
#include "device/traced_hid_platform.h"
#include "sim/emulated_hid_platform.h"

namespace {

constexpr std::size_t kImageSize = 233872;
constexpr auto kUsbTransfer = std::chrono::milliseconds(1);

const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 31);
    return bytes;
  }();
  return image;
}

// A board in its bootloader, made ready again (restart, open; a new trace file when traced)
// outside the timed part.
class Bootloader {
 public:
  explicit Bootloader(std::chrono::microseconds delay, bool traced = false)
      : id_(hid_.add_board(FirmwareKind::Bootloader)), traced_(traced) {
    hid_.set_transfer_delay(delay);
  }
  ~Bootloader() {
    hid_.close(handle_);
    ReleaseHidPlatform();
    if (traced_)
      std::filesystem::remove(TracePath());
  }
  THandle ready() {
    hid_.close(handle_);
    hid_.board(id_).restart(FirmwareKind::Bootloader);
    tracing_.reset();
    HidPlatform* bound = &hid_;
    if (traced_) {
      auto file = OpenTraceFile(TracePath());
      if (file) {
        tracing_.emplace(hid_, std::move(file.value()), kTraceLimit, "upload_bench", nullptr);
        bound = &*tracing_;
      }
    }
    BindHidPlatform(*bound);
    (void)bound->enumerate();
    handle_ = bound->open(hid_.path(id_));
    return handle_;
  }

 private:
  static constexpr std::uint64_t kTraceLimit = std::uint64_t{256} << 20;
  static std::filesystem::path TracePath() {
    return std::filesystem::temp_directory_path() / "tv7r45_upload_bench.pcapng";
  }

  EmulatedHidPlatform hid_;
  EmulatedHidPlatform::DeviceId id_;
  bool traced_;
  std::optional<TracedHidPlatform> tracing_;
  THandle handle_ = INVALID_HANDLE_VALUE;
};

// The reports of the upload, built beforehand.
std::vector<FeatureReport> Reports() {
  std::vector<FeatureReport> reports;
  FeatureReport header{};
  header[kMarkerOffset] = kCommandMarker;
  header[kCmdOffset] = CMD_BEGIN_UPDATE;
  PutLe32(&header[kArg1Offset], kImageSize);
  PutLe32(&header[kArg2Offset], kImageSize >> 16);
  reports.push_back(header);
  for (std::size_t sent = 0; sent < kImageSize; sent += kReportDataSize) {
    FeatureReport& report = reports.emplace_back();
    const std::size_t n = std::min(kReportDataSize, kImageSize - sent);
    std::copy_n(Image().begin() + static_cast<std::ptrdiff_t>(sent), n, report.begin() + 1);
  }
  return reports;
}

void BM_Upload(benchmark::State& state) {
  Bootloader board(std::chrono::microseconds(state.range(0)), state.range(1) != 0);
  int last_position = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const THandle handle = board.ready();
    MemoryImageStream image(Image());
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        UploadFirmware(handle, image, [&](int position) { last_position = position; }));
  }
  state.counters["position"] = last_position;
}

void BM_RawTransfers(benchmark::State& state) {
  Bootloader board(std::chrono::microseconds(state.range(0)));
  const std::vector<FeatureReport> reports = Reports();
  for (auto _ : state) {
    state.PauseTiming();
    const THandle handle = board.ready();
    state.ResumeTiming();
    HidPlatform& hid = BoundHidPlatform();
    for (const FeatureReport& report : reports) {
      benchmark::DoNotOptimize(hid.set_feature(handle, report));
    }
  }
  state.counters["reports"] = static_cast<double>(reports.size());
}

constexpr auto kUsbDelayUs = std::chrono::microseconds(kUsbTransfer).count();

// Arguments: the delay of a transfer in microseconds, and whether the upload is traced.
BENCHMARK(BM_Upload)->Args({0, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Upload)->Args({0, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawTransfers)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Upload)->Args({kUsbDelayUs, 0})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Upload)->Args({kUsbDelayUs, 1})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawTransfers)->Arg(kUsbDelayUs)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(
      argc, argv,
      {{"upload over raw transfers, no delay", "BM_Upload/0/0", "BM_RawTransfers/0"},
       {"upload over raw transfers, 1 ms a transfer", "BM_Upload/1000/0/iterations:2",
        "BM_RawTransfers/1000/iterations:2"},
       {"traced upload over upload, no delay", "BM_Upload/0/1", "BM_Upload/0/0"},
       {"traced upload over upload, 1 ms a transfer", "BM_Upload/1000/1/iterations:2",
        "BM_Upload/1000/0/iterations:2"}});
}
