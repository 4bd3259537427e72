// How a firmware upload ended, as far as the window can tell: the upload itself is one-way, so
// success is known only once the board has restarted and reports the version of the image.
// Plain C++: the window feeds it the upload's result, the identifications and the poll's version
// reads, and shows its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class UploadOutcome {
 public:
  enum class Stage {
    None,             // no upload, or its board has gone since
    Sending,          // the upload runs
    AwaitingRestart,  // every report taken; the board has not gone away yet to restart
    AwaitingReturn,   // the board went away to restart
    AwaitingVersion,  // back in its application firmware; its version not read yet
    Written,          // back with the version of the image
    Failed,
    TimedOut,  // the board did not come back with its version in time: the flash is unconfirmed
  };

  // image_version: the version of the carried image as "a.b.c".
  explicit UploadOutcome(std::string image_version) : image_version_(std::move(image_version)) {}

  // serial: the USB serial number of the board being flashed (empty when it has none); only a
  // board with that number that comes back counts for the check.
  void started(std::string serial);
  // The upload returned: accepted when every report was taken; reached: the last progress
  // position shown, 0 when none was.
  void finished(bool accepted, int reached);
  // After every identification: what is connected now, and the serial number of the board that
  // is.
  void connection(bool application, bool bootloader, const std::string& serial);
  // The poll read the version of the application firmware.
  void version_read(std::uint32_t version);
  // The time that the board is given to come back with its version has passed.
  void time_out();

  Stage stage() const { return stage_; }
  bool failed() const { return stage_ == Stage::Failed; }
  bool timed_out() const { return stage_ == Stage::TimedOut; }
  // The image was sent and the board is not back with a version yet.
  bool awaiting() const {
    return stage_ == Stage::AwaitingRestart || stage_ == Stage::AwaitingReturn ||
           stage_ == Stage::AwaitingVersion;
  }
  // The stage ends the upload: written, failed, or timed out.
  bool ended() const {
    return stage_ == Stage::Written || stage_ == Stage::Failed || stage_ == Stage::TimedOut;
  }
  // The version the board came back with as "a.b.c"; none before it was read.
  std::optional<std::string> found_version() const { return found_version_; }
  // What to tell the user, in Russian; empty for Stage::None.
  std::string text() const;

 private:
  void fail(std::string reason);

  std::string image_version_;
  std::string serial_;  // of the board being flashed
  Stage stage_ = Stage::None;
  std::string failure_;
  std::optional<std::string> found_version_;
};
