// Flashing for the command line: the window's upload, then the proof that it worked — the board
// restarts and comes back running the expected version.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/board_access.h"
#include "cli/cli_result.h"
#include "cli/console.h"
#include "cli/dut_ids.h"
#include "cli/record_origin.h"
#include "device/device_events.h"

// The largest image file taken, 1 MiB: the carried image is 233,872 bytes, and a file several
// times larger is no image for this board (and is refused before a byte of it is read).
inline constexpr std::uintmax_t kMaxImageFileBytes = 1024 * 1024;

// Reads an image file whole, a chunk at a time so that a stop is heard; a usage failure when it
// is missing, unreadable, not a regular file, empty, larger than kMaxImageFileBytes (by its size,
// or by what reading it finds) or changed while read; an interruption when a stop came first.
CliResult<std::vector<std::uint8_t>> LoadImageFile(const std::string& path);

// The image a flash sends and the version the board must run afterwards.
struct ImageChoice {
  std::span<const std::uint8_t> image;
  std::uint32_t expected_version = 0;
};

// The carried image and its version; or the image file at image_path, read into file_bytes (which
// must outlive the choice), with the version expect_version names (A.B.C, required with a file).
// A usage failure when the file cannot be taken or the version is no A.B.C.
CliResult<ImageChoice> ChooseImage(const std::string& image_path, const std::string& expect_version,
                                   std::vector<std::uint8_t>& file_bytes);

struct FlashSettings {
  std::string device;  // empty: the only board present
  std::span<const std::uint8_t> image;
  std::uint32_t expected_version = 0;
  std::optional<std::chrono::seconds> wait;  // for a board to enter its bootloader
  std::chrono::seconds timeout{20};          // for the board to come back
  DutIdChoice dut_ids;                       // the flashed board's unit id
};

struct FlashReport {
  std::string path;  // empty: no board was flashed (none found, or its id refused)
  std::string serial;
  std::string dut_id;
  // The application the board was seen running before it entered its bootloader (with --wait);
  // none for a board that was in its bootloader from the start.
  std::optional<std::uint32_t> version_before;
  std::optional<std::uint32_t> found_version;
  std::chrono::steady_clock::duration duration{};
  std::optional<Failure> failure;  // none: verified
  RecordOrigin origin;
};

// Called with the upload's progress, 0..100, as it moves.
using UploadProgress = std::function<void(int position)>;

// Sends a whole image to the opened board in its bootloader at path. A stop requested on the way
// does not cut the upload short (a board left half-way would take whatever comes next as the
// rest of its image); a failure when the board stopped taking data.
CliResult<> SendWholeImage(std::span<const std::uint8_t> bytes, THandle handle,
                           const std::string& path, const UploadProgress& on_progress);

// A board seen after an upload: its application's version, or none while it does not answer as
// an application yet (still_bootloader is set while it answers as its bootloader); a failure when
// another program holds it, so that its version cannot be read.
CliResult<std::optional<std::uint32_t>> ReadReturnedVersion(const PresentBoard& board,
                                                            bool& still_bootloader);

// Why an upload was not verified: the board came back running another version; it did not come
// back within timeout (or stayed in its bootloader); a stop came before its version was read.
Failure ReturnedWithVersion(std::uint32_t found, std::uint32_t expected);
Failure NotReturned(bool still_bootloader, std::chrono::seconds timeout);
Failure StoppedUnverified(const std::string& path);

FlashReport RunFlash(const FlashSettings& settings, DeviceEventSource& events, Console& console);
