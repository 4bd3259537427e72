// A model of one board at the feature-report level: the three firmwares, the command table,
// ports and state flags, the loop-back harness and the bootloader's image upload, with faults
// that a test can switch on. Plain C++; the owner carries its reports (EmulatedHidPlatform).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "device/firmware_kind.h"
#include "device/protocol.h"
#include "sim/harness.h"

class BoardEmulator {
 public:
  static constexpr std::uint32_t kDefaultAppVersion = 0x00010007;
  static constexpr std::uint32_t kDefaultBootloaderVersion = 0x00010002;
  static constexpr std::uint32_t kDefaultUpdateVersion = 0x00010009;

  explicit BoardEmulator(FirmwareKind kind = FirmwareKind::MarkedApplication) : kind_(kind) {}

  // Called when the board restarts (image complete, or restart()): its owner re-enumerates it.
  // For a completed image it runs inside the set_feature that carried the last data, once that
  // report has been accepted; set_feature then returns true.
  std::function<void()> on_restart;

  // Transport. Takes one feature report; true when the board accepted it.
  bool set_feature(std::span<const std::uint8_t, kFeatureReportSize> report);
  // Answers a request for the feature report whose id is report[0]: fills all of report and
  // returns kFeatureReportSize, or -1 when the board does not answer.
  int get_feature(std::span<std::uint8_t, kFeatureReportSize> report);

  // Restarts into the given firmware: outputs off, working mode, no reply pending, no upload
  // under way (the last received image stays). Calls on_restart.
  void restart(FirmwareKind kind);

  // Versions: of the application (also what the bootloader reports for it), of the bootloader,
  // and of the application that a completed upload installs.
  std::uint32_t app_version() const { return app_version_; }
  void set_app_version(std::uint32_t version) { app_version_ = version; }
  std::uint32_t bootloader_version() const { return bootloader_version_; }
  void set_bootloader_version(std::uint32_t version) { bootloader_version_ = version; }
  std::uint32_t update_version() const { return update_version_; }
  void set_update_version(std::uint32_t version) { update_version_ = version; }

  // Observation.
  FirmwareKind kind() const { return kind_; }
  std::uint32_t outputs() const { return outputs_; }
  std::uint32_t inputs1() const { return harness_.input_image(InputGroup::Inputs1, outputs_); }
  std::uint32_t inputs2() const { return harness_.input_image(InputGroup::Inputs2, outputs_); }
  // The state word of CMD_GET_STATE; byte 0 holds the state bits.
  std::uint32_t state() const { return state_; }
  // Test mode while any state bit of test mode is set: only then do the outputs follow commands.
  bool in_test_mode() const { return (state_ & kTestModeStateBits) != 0; }
  bool upload_in_progress() const { return upload_remaining_ > 0; }
  // Image bytes still expected by the upload under way (0 when none runs).
  std::uint32_t upload_remaining() const { return upload_remaining_; }
  // Image bytes that the bootloader has taken in, over every upload since the board was made.
  std::uint64_t bootloader_bytes_received() const { return bootloader_bytes_received_; }
  // The bytes of the latest upload, as received; kept after the restart until the next one.
  const std::vector<std::uint8_t>& received_image() const { return received_image_; }

  LoopbackHarness& harness() { return harness_; }
  const LoopbackHarness& harness() const { return harness_; }

  // Faults. Each stays until changed; clear_faults() removes all of them (not harness faults).
  // Refuses every command report with this code.
  void refuse_command(std::uint8_t cmd, bool refuse = true) { refused_commands_[cmd] = refuse; }
  // The next `reads` answered reads go out without the reply marker (marked firmware).
  void drop_reply_marker(int reads) { drop_marker_reads_ = reads; }
  // A silent board fails every transfer.
  void set_silent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }
  // CMD_IDENTIFY answers this code instead of the firmware's own (std::nullopt: its own).
  void set_identify_override(std::optional<std::uint16_t> code) { identify_override_ = code; }
  // Overwrites the state bits (byte 0 of the state word); CMD_SET_MODE changes them as usual.
  void set_state_byte(std::uint8_t state) { state_ = (state_ & ~std::uint32_t{0xFF}) | state; }
  // A bootloader that takes a whole image and then stays where it is instead of restarting.
  void set_restart_after_upload(bool restart) { restart_after_upload_ = restart; }
  void clear_faults();

 private:
  bool app_command(std::uint8_t cmd, std::uint32_t arg1, std::uint32_t arg2);
  bool bootloader_command(std::uint8_t cmd, std::uint32_t arg1);
  void take_data(std::span<const std::uint8_t, kFeatureReportSize> report);
  void reset_volatile_state();
  void set_reply(std::uint32_t value, std::size_t size);
  void clear_reply() { reply_size_ = 0; }
  std::uint16_t identify_code() const;

  FirmwareKind kind_;
  std::uint32_t app_version_ = kDefaultAppVersion;
  std::uint32_t bootloader_version_ = kDefaultBootloaderVersion;
  std::uint32_t update_version_ = kDefaultUpdateVersion;

  std::uint32_t outputs_ = 0;
  std::uint32_t state_ = 0;
  LoopbackHarness harness_;

  // The reply of the latest command; readable until the next command (size 0: none).
  std::array<std::uint8_t, kWordReplySize> reply_{};
  std::size_t reply_size_ = 0;

  std::uint32_t upload_remaining_ = 0;
  bool restart_due_ = false;
  std::uint64_t bootloader_bytes_received_ = 0;
  std::vector<std::uint8_t> received_image_;

  std::bitset<256> refused_commands_;
  int drop_marker_reads_ = 0;
  bool silent_ = false;
  bool restart_after_upload_ = true;
  std::optional<std::uint16_t> identify_override_;
};
