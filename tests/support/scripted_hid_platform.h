// A HID platform that plays a script of expected transfers and fails the test, with a hex dump,
// on the first transfer that does not match. For exact byte-level tests of the channel.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "device/hid_platform.h"

// "00 55 0A" -> {0x00, 0x55, 0x0A}
std::vector<std::uint8_t> Bytes(const std::string& hex);
std::string Hex(std::span<const std::uint8_t> bytes);

class ScriptedHidPlatform final : public HidPlatform {
 public:
  ~ScriptedHidPlatform() override;

  // Interfaces that enumerate() lists, in order; paths in `unopenable` fail to open.
  std::vector<HidInterface> interfaces;
  std::set<std::string> unopenable;

  // The next transfer must be a set_feature whose report starts with `prefix`.
  void expect_set(const std::string& prefix_hex, bool accept = true);
  // The next transfer must be a get_feature; it answers `reply_hex` (the rest of the report is
  // filled with `filler`) and returns `received` (65 unless given: a short report).
  void expect_get(const std::string& reply_hex, int received = kFeatureReportSize,
                  std::uint8_t filler = 0xEE);
  void expect_get_failure();
  // Answers `count` gets with a report whose byte 1 is not the reply marker.
  void expect_unmarked_gets(int count);

  // Fails the test when a scripted transfer was not used.
  void verify_all_used();

  int transfers() const { return transfers_; }
  const std::vector<std::string>& opened_paths() const { return opened_paths_; }
  int open_handles() const { return static_cast<int>(open_.size()); }

  std::vector<HidInterface> enumerate() override { return interfaces; }
  THandle open(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  struct Step {
    bool is_set;
    std::vector<std::uint8_t> bytes;
    bool accept;
    int received;
    std::uint8_t filler;
  };
  std::deque<Step> script_;
  std::set<THandle> open_;
  std::vector<std::string> opened_paths_;
  THandle next_handle_ = 100;
  int transfers_ = 0;
};
