#include "cli/flash.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "board/firmware_upload.h"
#include "board/poll.h"
#include "cli/platform.h"
#include "cli/stop_request.h"
#include "device/version_word.h"
#include "resources/embedded_image.h"

namespace {

using Clock = std::chrono::steady_clock;

// Events are waited for in slices, so that Ctrl-C and deadlines are heard.
constexpr std::chrono::milliseconds kEventSlice{200};
// Without an event the boards are looked at again this often (an event may be missed while a
// board is being opened).
constexpr std::chrono::milliseconds kRecheckPeriod{1000};
constexpr int kProgressBarWidth = 40;
// An image file is read this much at a time, a stop heard between reads.
constexpr std::size_t kImageReadChunk = 64 * 1024;

std::string ProgressText(int position) {
  const int filled = position * kProgressBarWidth / kProgressMax;
  return "flash: [" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kProgressBarWidth - filled), '.') + "] " +
         std::to_string(position) + "%";
}

// Waits for the next device event or the end of one slice; true when it is time to look.
bool WaitForChange(DeviceEventSource& events, Clock::time_point& next_look) {
  if (events.wait(kEventSlice))
    return true;
  if (Clock::now() >= next_look) {
    next_look = Clock::now() + kRecheckPeriod;
    return true;
  }
  return false;
}

// A board across its restarts: by its serial number, else by its path.
std::string BoardKey(const PresentBoard& board) {
  return board.serial.empty() ? "path " + board.path : "serial " + board.serial;
}

// The application version each board was seen running while the flash waited for a bootloader.
using SeenApplications = std::map<std::string, std::uint32_t>;

// The board to flash, and what it ran before when that was seen.
struct FoundBootloader {
  PresentBoard board;
  std::optional<std::uint32_t> version_before;
};

// One look at the boards present: the first in its bootloader, opened in `records`, or why none
// would do. Without --wait a board that cannot be opened ends the look.
CliResult<FoundBootloader> LookForBootloader(const FlashSettings& settings, BoardRecords& records,
                                             SeenApplications& seen) {
  const auto selection = SelectBoards(settings.device, settings.wait.has_value());
  if (!selection)
    return selection.error();
  Failure last;
  for (const PresentBoard& board : selection.value()) {
    const CliResult<> opened = OpenBoard(board, records);
    if (!opened && !settings.wait)
      return opened.error();
    if (opened && records.boot().connected) {
      const auto before = seen.find(BoardKey(board));
      return FoundBootloader{board,
                             before == seen.end() ? std::nullopt : std::optional(before->second)};
    }
    if (opened) {
      if (const auto version = ExchangeApplication(records.handle(), records.app(), {}).version)
        seen[BoardKey(board)] = *version;
    }
    last = opened
               ? Failure{ExitCode::NoBoard, "the board " + board.path +
                                                " runs its application firmware; restart it "
                                                "into its bootloader (or wait for it with --wait)"}
               : opened.error();
    CloseDevice(records.context().handle);
  }
  return last;
}

// The board to flash: one in its bootloader, opened in `records`.
CliResult<FoundBootloader> FindBootloader(const FlashSettings& settings, DeviceEventSource& events,
                                          BoardRecords& records) {
  const auto deadline = Clock::now() + settings.wait.value_or(std::chrono::seconds(0));
  auto next_look = Clock::now() + kRecheckPeriod;
  SeenApplications seen;
  for (bool look = true;; look = WaitForChange(events, next_look)) {
    if (StopRequested())
      return Failure{ExitCode::Interrupted, "interrupted; nothing was sent"};
    if (look) {
      CliResult<FoundBootloader> found = LookForBootloader(settings, records, seen);
      if (found || !settings.wait)
        return found;
    }
    if (Clock::now() >= deadline) {
      return Failure{ExitCode::NoBoard, "no board entered its bootloader within " +
                                            std::to_string(settings.wait->count()) + " s"};
    }
  }
}

// Sends the whole image, its progress shown, a stop said at the next block.
CliResult<> SendImage(std::span<const std::uint8_t> bytes, THandle handle, const std::string& path,
                      Console& console) {
  int shown = -1;
  bool stop_said = false;
  const CliResult<> sent = SendWholeImage(bytes, handle, path, [&](int position) {
    if (!stop_said && StopRequested()) {
      stop_said = true;
      console.line("flash: stop requested at " + std::to_string(position) +
                   "%: finishing the upload, so that the board is not left with part of an "
                   "image; then stopping");
    }
    if (position == shown)
      return;
    // Percent lines only at every tenth when nobody watches a terminal.
    if (console.progress_is_terminal() || position % 10 == 0 || position == kProgressMax)
      console.progress(ProgressText(position), false);
    shown = position;
  });
  console.progress(ProgressText(std::max(shown, 0)), true);
  return sent;
}

// After the upload: the same board (by serial, else by path) back in its application firmware.
CliResult<> AwaitApplication(const FlashSettings& settings, DeviceEventSource& events,
                             Console& console, FlashReport& report) {
  const auto deadline = Clock::now() + settings.timeout;
  auto next_look = Clock::now() + kRecheckPeriod;
  bool still_bootloader = false;
  for (bool look = true;; look = WaitForChange(events, next_look)) {
    if (StopRequested()) {
      console.line("flash: stop requested: no longer waiting for the board");
      return StoppedUnverified(report.path);
    }
    if (look) {
      for (const PresentBoard& board : PresentBoards()) {
        const bool same =
            report.serial.empty() ? board.path == report.path : board.serial == report.serial;
        if (!same)
          continue;
        const CliResult<std::optional<std::uint32_t>> version =
            ReadReturnedVersion(board, still_bootloader);
        if (!version)
          return Failure{version.error().code,
                         version.error().message + "; cannot verify the flash"};
        if (!version.value())
          continue;  // not answering as its application yet, as a board just restarting may not
        report.path = board.path;
        report.found_version = *version.value();
        if (*version.value() != settings.expected_version)
          return ReturnedWithVersion(*version.value(), settings.expected_version);
        return {};
      }
    }
    if (Clock::now() >= deadline)
      return NotReturned(still_bootloader, settings.timeout);
  }
}

}  // namespace

CliResult<std::vector<std::uint8_t>> LoadImageFile(const std::string& path) {
  namespace fs = std::filesystem;
  const auto unusable = [&path](const std::string& why) {
    return Failure{ExitCode::Usage, "image file " + path + " " + why};
  };
  const auto unreadable = [&path](const std::string& why) {
    return Failure{ExitCode::Usage, "cannot read image file " + path + why};
  };
  const std::string too_large =
      "larger than the " + std::to_string(kMaxImageFileBytes) + " bytes an image may have";
  const fs::path file_path = FilePath(path);
  std::error_code ec;
  const fs::file_status status = fs::status(file_path, ec);
  if (!fs::exists(status))
    return unusable("does not exist");
  if (fs::is_directory(status))
    return unusable("is a directory");
  if (!fs::is_regular_file(status))
    return unusable("is not a regular file");
  const std::uintmax_t size = fs::file_size(file_path, ec);
  if (ec)
    return unreadable(": " + ec.message());
  if (size == 0)
    return unusable("is empty");
  if (size > kMaxImageFileBytes)
    return unusable("is " + std::to_string(size) + " bytes, " + too_large);
  std::ifstream file(file_path, std::ios::binary);
  if (!file)
    return unreadable("");
  // The size seen above may no longer hold: the read itself stops past the limit.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::vector<char> chunk(kImageReadChunk);
  while (file) {
    if (StopRequested())
      return Failure{ExitCode::Interrupted,
                     "interrupted while reading image file " + path + "; nothing was sent"};
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + file.gcount());
    if (bytes.size() > kMaxImageFileBytes)
      return unusable("is " + too_large);
  }
  if (file.bad())
    return unreadable("");
  if (bytes.size() != size)
    return unusable("changed while it was read");
  return bytes;
}

CliResult<ImageChoice> ChooseImage(const std::string& image_path, const std::string& expect_version,
                                   std::vector<std::uint8_t>& file_bytes) {
  ImageChoice choice{EmbeddedImageBytes(), PackVersion(kImageVersion)};
  if (!image_path.empty()) {
    CliResult<std::vector<std::uint8_t>> loaded = LoadImageFile(image_path);
    if (!loaded)
      return loaded.error();
    if (expect_version.empty())
      return Failure{ExitCode::Usage, "--image needs --expect-version A.B.C"};
    file_bytes = std::move(loaded.value());
    choice.image = file_bytes;
  }
  if (!expect_version.empty()) {
    const auto version = ParseVersion(expect_version);
    if (!version)
      return Failure{ExitCode::Usage,
                     "--expect-version must read A.B.C (0..255 each), not " + expect_version};
    choice.expected_version = *version;
  }
  return choice;
}

CliResult<std::optional<std::uint32_t>> ReadReturnedVersion(const PresentBoard& board,
                                                            bool& still_bootloader) {
  BoardRecords records;
  if (const CliResult<> opened = OpenBoard(board, records); !opened) {
    if (opened.error().code == ExitCode::BoardBusy)
      return opened.error();
    return std::optional<std::uint32_t>{};
  }
  if (records.boot().connected) {
    still_bootloader = true;
    return std::optional<std::uint32_t>{};
  }
  return ExchangeApplication(records.handle(), records.app(), {}).version;
}

Failure ReturnedWithVersion(std::uint32_t found, std::uint32_t expected) {
  return Failure{ExitCode::NotVerified, "the board came back with version " +
                                            PlainVersionText(found) + ", not " +
                                            PlainVersionText(expected)};
}

Failure NotReturned(bool still_bootloader, std::chrono::seconds timeout) {
  return Failure{ExitCode::NotVerified, still_bootloader
                                            ? "the board stayed in its bootloader after the upload"
                                            : "the board did not come back within " +
                                                  std::to_string(timeout.count()) + " s"};
}

// A stop after the whole image was sent: the board restarts into it by itself; only the check of
// its version is left undone.
Failure StoppedUnverified(const std::string& path) {
  return Failure{ExitCode::Interrupted, "interrupted after a complete upload: " + path +
                                            " restarts into the new image by itself, but its "
                                            "version was not verified"};
}

// The bootloader takes every report of an upload as image data until the announced size is in,
// so the rest is sent even after a stop: it takes seconds, and the board restarts into a whole
// image.
CliResult<> SendWholeImage(std::span<const std::uint8_t> bytes, THandle handle,
                           const std::string& path, const UploadProgress& on_progress) {
  MemoryImageStream image(bytes);
  int reached = 0;
  const bool sent = UploadFirmware(handle, image, [&](int position) {
    reached = position;
    if (on_progress)
      on_progress(position);
  });
  if (!sent) {
    return Failure{ExitCode::BoardLost, "the upload to " + path + " stopped at " +
                                            std::to_string(reached) +
                                            "%: the board stopped taking data"};
  }
  return {};
}

FlashReport RunFlash(const FlashSettings& settings, DeviceEventSource& events, Console& console) {
  FlashReport report;
  const auto started = Clock::now();
  const auto done = [&report, started] {
    report.duration = Clock::now() - started;
    return report;
  };
  {
    BoardRecords records;
    const CliResult<FoundBootloader> found = FindBootloader(settings, events, records);
    if (!found) {
      report.failure = found.error();
      return done();
    }
    const PresentBoard& board = found.value().board;
    // The id is checked before a byte is sent: a refused one leaves the board as it was.
    const CliResult<std::vector<std::string>> dut_id =
        AssignDutIds(settings.dut_ids, std::span(&board, 1));
    if (!dut_id) {
      report.failure = dut_id.error();
      return done();
    }
    report.path = board.path;
    report.serial = board.serial;
    report.dut_id = dut_id.value().front();
    report.version_before = found.value().version_before;
    if (StopRequested()) {
      report.failure = Failure{ExitCode::Interrupted, "interrupted; nothing was sent"};
      return done();
    }
    console.line("flash: " + board.path + " is in its bootloader; sending " +
                 CountText(settings.image.size(), "byte", "bytes"));
    if (const CliResult<> sent = SendImage(settings.image, records.handle(), board.path, console);
        !sent) {
      report.failure = sent.error();
      return done();
    }
  }  // the board restarts: let go of it, so that it can be found again
  if (StopRequested()) {
    report.failure = StoppedUnverified(report.path);
    return done();
  }
  console.line("flash: upload complete; waiting for the board to restart");
  if (const CliResult<> verified = AwaitApplication(settings, events, console, report); !verified)
    report.failure = verified.error();
  return done();
}
