/*
 * Plays a queue of expected transfers against the code under test. The expect_ methods append
 * steps, and set_feature and get_feature take them from the front, so transfers must come in the
 * order they were scripted. A mismatch is a non-fatal gtest failure, and the test goes on. The
 * destructor does not look for unused steps, so a test has to call verify_all_used itself.
 */
#include "tests/support/scripted_hid_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string token;
  while (in >> token)
    out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
  return out;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty())
    out.pop_back();
  return out;
}

ScriptedHidPlatform::~ScriptedHidPlatform() = default;

// Just the bytes given are compared later: "00 55" accepts any report that starts with these two,
// and an empty prefix accepts every report.
void ScriptedHidPlatform::expect_set(const std::string& prefix_hex, bool accept) {
  script_.push_back({true, Bytes(prefix_hex), accept, 0, 0});
}

void ScriptedHidPlatform::expect_get(const std::string& reply_hex, int received,
                                     std::uint8_t filler) {
  script_.push_back({false, Bytes(reply_hex), true, received, filler});
}

void ScriptedHidPlatform::expect_get_failure() {
  script_.push_back({false, {}, false, -1, 0});
}

void ScriptedHidPlatform::expect_unmarked_gets(int count) {
  for (int i = 0; i < count; ++i)
    expect_get("00 00 0E 5A");
}

void ScriptedHidPlatform::verify_all_used() {
  // The message is built only when the check fails, so front() is not reached on an empty script.
  EXPECT_TRUE(script_.empty()) << script_.size() << " scripted transfer(s) never happened; next: "
                               << (script_.front().is_set ? "set " : "get ")
                               << Hex(script_.front().bytes);
}

THandle ScriptedHidPlatform::open(const std::string& path) {
  opened_paths_.push_back(path);
  if (unopenable.contains(path))
    return INVALID_HANDLE_VALUE;
  // Numbers are not reused, so a transfer on a handle closed earlier is caught as not open.
  const THandle handle = next_handle_++;
  open_.insert(handle);
  return handle;
}

bool ScriptedHidPlatform::set_feature(THandle handle,
                                      std::span<const std::uint8_t, kFeatureReportSize> report) {
  ++transfers_;
  EXPECT_TRUE(open_.contains(handle)) << "set_feature on handle " << handle << " that is not open";
  // A transfer of the wrong kind leaves the step in the queue, where verify_all_used will still
  // find it.
  if (script_.empty() || !script_.front().is_set) {
    ADD_FAILURE() << "unexpected set_feature " << Hex(report);
    return false;
  }
  const Step step = script_.front();
  script_.pop_front();
  const auto sent = report.first(std::min(step.bytes.size(), report.size()));
  EXPECT_EQ(Hex(sent), Hex(step.bytes)) << "set_feature report differs from the script";
  return step.accept;
}

int ScriptedHidPlatform::get_feature(THandle handle,
                                     std::span<std::uint8_t, kFeatureReportSize> report) {
  ++transfers_;
  EXPECT_TRUE(open_.contains(handle)) << "get_feature on handle " << handle << " that is not open";
  EXPECT_EQ(report[0], 0) << "a get must request report id 0";
  if (script_.empty() || script_.front().is_set) {
    ADD_FAILURE() << "unexpected get_feature";
    return -1;
  }
  const Step step = script_.front();
  script_.pop_front();
  if (!step.accept)
    return -1;
  // The filler goes in first and the reply over its start. The returned count is scripted
  // separately, so a short report can be claimed whatever the buffer holds.
  std::fill(report.begin(), report.end(), step.filler);
  std::copy(step.bytes.begin(), step.bytes.end(), report.begin());
  return step.received;
}

void ScriptedHidPlatform::close(THandle handle) {
  EXPECT_TRUE(open_.erase(handle) == 1) << "close of handle " << handle << " that is not open";
}
