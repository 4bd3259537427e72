// The history store suites' records and their fixture: a run and a flash as a station would
// record them, and a fresh place of each backend for every test (skipped, saying why, where the
// backend has no place here).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/iso_time.h"
#include "history/history_store.h"
#include "tests/support/history_places.h"

inline constexpr int kPlanSteps = 23;

// The text must be a valid ISO time, as the parse result is dereferenced unchecked.
inline HistoryTime At(const char* iso) {
  return *ParseIsoTime(iso);
}

// A run as a station would record it; tag marks its steps, so that they can be told apart.
inline SelfTestRun MakeRun(std::optional<std::string> dut, HistoryTime started, RunResult result,
                           bool simulated = false, int tag = 0) {
  SelfTestRun run;
  run.station = "bench-3";
  run.program_version = "2.6.0 (abc123)";
  run.board_path = "/dev/hidraw4";
  run.firmware = FirmwareKind::MarkedApplication;
  run.app_version = "4.12";
  run.boot_version = "1.03";
  run.usb_serial = "TV0042";
  run.dut_id = std::move(dut);
  run.simulated = simulated;
  run.started = started;
  // A length of 12.345 s, not a whole number of seconds, lets a comparison notice lost
  // milliseconds.
  run.finished = started + std::chrono::milliseconds(12'345);
  // The tag is also kept in the run itself, not just in the output text of its steps.
  run.settle_ms = tag;
  run.result = result;
  for (int n = 1; n <= kPlanSteps; ++n) {
    TestStepRecord step;
    step.repetition = 1;
    step.n = n;
    step.output = "Выход " + std::to_string(n) + " #" + std::to_string(tag);
    step.input = "Вход " + std::to_string(n);
    // Only a Fail run has a failed step, number 7, which agrees with the finding added below. Any
    // other result gets 23 passed steps.
    step.result = result == RunResult::Fail && n == 7 ? StepVerdict::Fail : StepVerdict::Pass;
    step.rest_image1 = 0xFFFFFFFFu;
    step.rest_image2 = 0x0000FFFFu;
    // The step number is mixed into the low bits so that each step has its own image: n = 1 gives
    // 0xFFFFFFFF, n = 2 gives 0xFFFFFFFC.
    step.active_image1 = 0xFFFFFFFEu ^ static_cast<std::uint32_t>(n);
    // Odd steps keep the field's default; even steps set it to zero explicitly.
    if (n % 2 == 0)
      step.active_image2 = 0u;
    run.steps.push_back(step);
  }
  if (result == RunResult::Fail)
    run.findings.push_back({"open-line", "Вход 7 never became active, \"X7\" open?",
                            R"({"inputs":[7],"outputs":[3],"steps":[7]})"});
  return run;
}

// Only the unit, the start and the result vary. The versions and the message stay the same even
// for a result other than success.
inline FlashRecord MakeFlash(std::optional<std::string> dut, HistoryTime started,
                             FlashResult result) {
  FlashRecord flash;
  flash.station = "bench-3";
  flash.program_version = "2.6.0 (abc123)";
  flash.board_path = "/dev/hidraw4";
  flash.serial = "TV0042";
  flash.dut_id = std::move(dut);
  flash.started = started;
  // Keep this span equal to duration_ms below; both say 8100 ms.
  flash.finished = started + std::chrono::milliseconds(8'100);
  flash.image_size = 28'672;
  // 64 characters is the length of a SHA-256 digest in hex.
  flash.image_sha256 = std::string(64, 'a');
  flash.expected_version = "4.12";
  flash.found_version = "4.12";
  flash.result = result;
  flash.duration_ms = 8'100;
  flash.message = "verified";
  return flash;
}

// Each test runs once per backend. SetUp fills place_, and a test that needs a second, independent
// place can call NewPlace again. Stores held in a test body's local variables are gone before
// place_ is, so they close before their file or schema is removed.
class HistoryStoreTest : public ::testing::TestWithParam<HistoryBackend> {
 protected:
  // A new empty place, or null with the test skipped.
  std::unique_ptr<HistoryPlace> NewPlace() {
    // The reason is only noted here: GTEST_SKIP returns from the function it stands in without a
    // value, so it cannot be used in one that returns a pointer.
    std::string why;
    auto place = MakeHistoryPlace(GetParam(), why);
    if (!place)
      skip_reason_ = why;
    return place;
  }
  void SetUp() override {
    place_ = NewPlace();
    if (!place_)
      GTEST_SKIP() << skip_reason_;
  }
  // A failed open marks the test as failed but does not stop it, so the caller must be ready for
  // null.
  std::unique_ptr<HistoryStore> Open(const HistoryPlace& place) {
    auto store = OpenHistoryStore(place.uri());
    EXPECT_TRUE(store.ok()) << store.error().message;
    return store.ok() ? std::move(store.value()) : nullptr;
  }
  // Reads past the store, through the place's raw connection. The result stays -1 when the query
  // fails or finds no row.
  std::int64_t SchemaVersion(HistoryPlace& place) {
    std::int64_t version = -1;
    EXPECT_TRUE(place.raw()
                    .query("SELECT version FROM schema_version", {},
                           [&](const SqlRow& row) { version = row.integer(0); })
                    .ok());
    return version;
  }

  std::unique_ptr<HistoryPlace> place_;
  std::string skip_reason_;
};

// GoogleTest accepts only letters, digits and underscores in these names.
inline std::string BackendName(const ::testing::TestParamInfo<HistoryBackend>& info) {
  return info.param == HistoryBackend::SQLite ? "SQLite" : "PostgreSQL";
}
