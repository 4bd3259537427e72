/*
 * Tracks an upload from sending to a confirmed version as a chain of stages. started() opens it,
 * finished() either fails it or begins the wait for a restart, connection() follows the board
 * going and coming back, and version_read() settles the outcome. time_out() ends whichever wait is
 * still open. Calls that do not fit the current stage leave it unchanged.
 */
#include "ui/logic/upload_outcome.h"

#include "device/version_word.h"

void UploadOutcome::started(std::string serial) {
  serial_ = std::move(serial);
  stage_ = Stage::Sending;
  failure_.clear();
  found_version_.reset();
}

void UploadOutcome::finished(bool accepted, int reached) {
  if (accepted) {
    stage_ = Stage::AwaitingRestart;
    return;
  }
  fail("запись не удалась на " + std::to_string(reached) + " %: плата не приняла данные");
}

void UploadOutcome::connection(bool application, bool bootloader, const std::string& serial) {
  // Another board connected in the meantime says nothing of the one flashed. Without a serial
  // number the board cannot be told from another: it counts.
  const bool ours = serial_.empty() || serial == serial_;
  // A different board is treated as no board at all, so while a restart is awaited its arrival
  // counts as the flashed one having gone.
  if (!ours) {
    application = false;
    bootloader = false;
  }
  const bool none = !application && !bootloader;
  switch (stage_) {
    // Connection changes cannot move the stage while sending; only finished() does.
    case Stage::None:
    case Stage::Sending:
      break;
    case Stage::AwaitingRestart:
      // The bootloader found again (another device came or went) is not the restart yet.
      if (none)
        stage_ = Stage::AwaitingReturn;
      else if (application)
        stage_ = Stage::AwaitingVersion;
      break;
    // The board has already left the bootloader once, so finding it there now means failure,
    // unlike in the stage before. If it vanishes again, the wait for its return resumes.
    case Stage::AwaitingReturn:
    case Stage::AwaitingVersion:
      if (application)
        stage_ = Stage::AwaitingVersion;
      else if (bootloader)
        fail("запись не удалась: плата осталась в загрузчике");
      else
        stage_ = Stage::AwaitingReturn;
      break;
    case Stage::Written:
    case Stage::Failed:
    case Stage::TimedOut:
      // The result was about the board that has now gone.
      if (none)
        stage_ = Stage::None;
      break;
  }
}

void UploadOutcome::version_read(std::uint32_t version) {
  // Reads before the return or after a result are ignored, so a later poll cannot overturn the
  // outcome.
  if (stage_ != Stage::AwaitingVersion)
    return;
  const std::string read = PlainVersionText(version);
  found_version_ = read;
  // Versions are compared as text, so image_version_ must have the form PlainVersionText gives.
  if (read == image_version_) {
    stage_ = Stage::Written;
    return;
  }
  fail("запись не удалась: плата вернулась с версией " + read + ", а не " + image_version_);
}

void UploadOutcome::time_out() {
  switch (stage_) {
    case Stage::AwaitingRestart:
      stage_ = Stage::TimedOut;
      failure_ = "плата не перезапустилась после записи: версия не проверена";
      break;
    case Stage::AwaitingReturn:
      stage_ = Stage::TimedOut;
      failure_ = "плата не вернулась после перезапуска: версия не проверена";
      break;
    case Stage::AwaitingVersion:
      stage_ = Stage::TimedOut;
      failure_ = "плата вернулась, но её версия не прочитана: запись не проверена";
      break;
    // A timeout that arrives after the result, or with no wait open, changes nothing.
    default:
      break;
  }
}

void UploadOutcome::fail(std::string reason) {
  stage_ = Stage::Failed;
  failure_ = std::move(reason);
}

std::string UploadOutcome::text() const {
  switch (stage_) {
    case Stage::None:
      return {};
    case Stage::Sending:
      return "идёт запись прошивки: не отключайте плату";
    case Stage::AwaitingRestart:
    case Stage::AwaitingReturn:
    case Stage::AwaitingVersion:
      return "образ передан, плата перезапускается…";
    case Stage::Written:
      return "записана версия " + image_version_;
    case Stage::Failed:
    case Stage::TimedOut:
      return failure_;
  }
  return {};
}
