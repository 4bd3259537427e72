#include "history/history_record.h"

#include <array>
#include <cstdint>
#include <random>
#include <utility>

namespace {

template <typename T, std::size_t N>
using WordTable = std::array<std::pair<T, std::string_view>, N>;

constexpr WordTable<RunResult, 3> kRunWords{{
    {RunResult::Pass, "pass"},
    {RunResult::Fail, "fail"},
    {RunResult::Aborted, "aborted"},
}};
constexpr WordTable<StepVerdict, 2> kStepWords{{
    {StepVerdict::Pass, "pass"},
    {StepVerdict::Fail, "fail"},
}};
constexpr WordTable<FlashResult, 3> kFlashWords{{
    {FlashResult::Verified, "verified"},
    {FlashResult::Failed, "failed"},
    {FlashResult::Aborted, "aborted"},
}};

constexpr WordTable<RunCoverage, 3> kCoverageWords{{
    {RunCoverage::Plan, "plan"},
    {RunCoverage::Step, "step"},
    {RunCoverage::Loop, "loop"},
}};
constexpr WordTable<RecordingProgram, 2> kProgramWords{{
    {RecordingProgram::Window, "window"},
    {RecordingProgram::Cli, "cli"},
}};

template <typename T, std::size_t N>
std::string_view WordOf(const WordTable<T, N>& table, T value) {
  for (const auto& [v, word] : table) {
    if (v == value)
      return word;
  }
  return {};
}

template <typename T, std::size_t N>
std::optional<T> ValueOf(const WordTable<T, N>& table, std::string_view text) {
  for (const auto& [v, word] : table) {
    if (word == text)
      return v;
  }
  return std::nullopt;
}

}  // namespace

std::string_view ToText(FirmwareKind kind) {
  return ReportWord(kind);
}
std::string_view ToText(RunResult result) {
  return WordOf(kRunWords, result);
}
std::string_view ToText(StepVerdict result) {
  return WordOf(kStepWords, result);
}
std::string_view ToText(FlashResult result) {
  return WordOf(kFlashWords, result);
}
std::optional<RunResult> RunResultFromText(std::string_view text) {
  return ValueOf(kRunWords, text);
}
std::optional<StepVerdict> StepVerdictFromText(std::string_view text) {
  return ValueOf(kStepWords, text);
}
std::optional<FlashResult> FlashResultFromText(std::string_view text) {
  return ValueOf(kFlashWords, text);
}
std::string_view ToText(RunCoverage coverage) {
  return WordOf(kCoverageWords, coverage);
}
std::string_view ToText(RecordingProgram program) {
  return WordOf(kProgramWords, program);
}
std::optional<RunCoverage> RunCoverageFromText(std::string_view text) {
  return ValueOf(kCoverageWords, text);
}
std::optional<RecordingProgram> RecordingProgramFromText(std::string_view text) {
  return ValueOf(kProgramWords, text);
}

std::string MakeRecordUid() {
  // Two stations that share a server must never make the same id: the system's entropy, not a
  // seed of the clock.
  static thread_local std::random_device entropy;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = entropy();
    for (std::size_t b = 0; b < 4; ++b)
      bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}
