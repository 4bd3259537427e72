#include "history_record.h"

#include <array>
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
