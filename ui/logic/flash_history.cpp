/*
 * Holds at most one flash open in pending_ between its start and its end. started() opens it, and
 * follow(), window_closing() or the next started() closes it through finish(), which empties
 * pending_, so a flash yields one record however often its end is reported.
 */
#include "ui/logic/flash_history.h"

#include <utility>

#include "base/sha256.h"
#include "device/version_word.h"

std::optional<FlashRecord> WindowFlashHistory::started(const Start& start) {
  // Closes the flash before while pending_ and began_ still belong to it; both are overwritten
  // below.
  std::optional<FlashRecord> superseded =
      finish(FlashResult::Aborted, "начата новая запись, пока плата перезапускалась", {});
  FlashRecord flash;
  flash.board_path = start.board.path;
  if (!start.board.serial.empty())
    flash.serial = start.board.serial;
  flash.started = std::chrono::system_clock::now();
  flash.image_size = static_cast<std::int64_t>(start.image.size());
  flash.image_sha256 = Sha256Hex(start.image);
  flash.expected_version = start.image_version;
  if (start.version_before)
    flash.version_before = PlainVersionText(*start.version_before);
  pending_ = std::move(flash);
  // The duration is measured on the steady clock, which a correction of the system time cannot
  // shift; started and finished are wall-clock times.
  began_ = std::chrono::steady_clock::now();
  return superseded;
}

// failed() is asked before timed_out(), so an outcome that is both is recorded as Failed.
std::optional<FlashRecord> WindowFlashHistory::follow(const UploadOutcome& outcome) {
  if (!outcome.ended())
    return std::nullopt;
  // A board that never came back leaves the flash unconfirmed, not failed.
  const FlashResult result = outcome.failed()      ? FlashResult::Failed
                             : outcome.timed_out() ? FlashResult::Aborted
                                                   : FlashResult::Verified;
  return finish(result, outcome.text(), outcome.found_version());
}

std::optional<FlashRecord> WindowFlashHistory::window_closing() {
  return finish(FlashResult::Aborted, "окно закрыто, пока плата перезапускалась", {});
}

std::optional<FlashRecord> WindowFlashHistory::finish(FlashResult result, std::string message,
                                                      std::optional<std::string> found_version) {
  if (!pending_)
    return std::nullopt;
  FlashRecord flash = std::move(*pending_);
  pending_.reset();
  flash.finished = std::chrono::system_clock::now();
  flash.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - began_)
                          .count();
  flash.result = result;
  flash.message = std::move(message);
  flash.found_version = std::move(found_version);
  return flash;
}
