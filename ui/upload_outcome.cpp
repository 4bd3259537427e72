/*
 * Follows a firmware write from its start to the version the board reports on its return, as a set
 * of stages moved on by outside events. finished() settles only the transfer; the verdict on the
 * board comes later, from connection(), which watches it go and come back, and version_read(),
 * which compares versions as text. text() turns the stage into the words to show, with the reason
 * fail() kept.
 */
#include "upload_outcome.h"

#include "version_word.h"

void UploadOutcome::started() {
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

void UploadOutcome::connection(bool application, bool bootloader) {
  const bool none = !application && !bootloader;
  switch (stage_) {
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
    case Stage::AwaitingReturn:
    case Stage::AwaitingVersion:
      // The application is tested first, so it wins when both are reported; a bootloader alone,
      // once the board has gone or the application was seen, means failure.
      if (application)
        stage_ = Stage::AwaitingVersion;
      else if (bootloader)
        fail("запись не удалась: плата осталась в загрузчике");
      else
        stage_ = Stage::AwaitingReturn;
      break;
    case Stage::Written:
    case Stage::Failed:
      // The result was about the board that has now gone.
      if (none)
        stage_ = Stage::None;
      break;
  }
}

void UploadOutcome::version_read(std::uint32_t version) {
  // A version read in an earlier stage, such as one from before the restart, or after the verdict
  // changes nothing.
  if (stage_ != Stage::AwaitingVersion)
    return;
  const std::string read = PlainVersionText(version);
  found_version_ = read;
  if (read == image_version_) {
    stage_ = Stage::Written;
    return;
  }
  fail("запись не удалась: плата вернулась с версией " + read + ", а не " + image_version_);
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
      return failure_;
  }
  return {};
}
