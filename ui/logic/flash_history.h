// The window's firmware flashes in the test history: one record a flash, made once its end is
// known (the board back with the image's version, or not), or as aborted when it cannot be known
// any more. Plain C++: the window tells it of each upload and shows it the upload's outcome; the
// window writes the records.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "history/history_record.h"
#include "ui/logic/run_watch.h"
#include "ui/logic/upload_outcome.h"

class WindowFlashHistory {
 public:
  // A flash as it begins.
  struct Start {
    BoardIdentity board;
    // The application on the board, as its bootloader reported it; none when not read.
    std::optional<std::uint32_t> version_before;
    std::span<const std::uint8_t> image;
    std::string image_version;  // "a.b.c"
  };

  // The upload begins. A flash before it whose end was not seen is aborted: its record.
  std::optional<FlashRecord> started(const Start& start);
  // After every change that the upload's outcome may have seen: the record, once the flash has
  // ended. Station, program and the emulator's mark are the writer's to fill.
  std::optional<FlashRecord> follow(const UploadOutcome& outcome);
  // The window closes: the record of a flash whose end was not seen, as aborted.
  std::optional<FlashRecord> window_closing();

 private:
  std::optional<FlashRecord> finish(FlashResult result, std::string message,
                                    std::optional<std::string> found_version);

  std::optional<FlashRecord> pending_;
  std::chrono::steady_clock::time_point began_;
};
