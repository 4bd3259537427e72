/*
 * Translates record values to and from their stored words and makes record ids. Apart from the
 * firmware's word, both directions go through the header's word tables, so a word added there is
 * written and read alike. Where a record carries a word its reader did not know, the text
 * functions return that word instead of the enum's.
 */
#include "history/history_record.h"

#include <array>
#include <cstdint>
#include <random>

std::string_view ToText(FirmwareKind kind) {
  return ReportWord(kind);
}
std::string_view ToText(RunResult result) {
  return WordOf(kRunResultWords, result);
}
std::string_view ToText(StepVerdict result) {
  return WordOf(kStepVerdictWords, result);
}
std::string_view ToText(FlashResult result) {
  return WordOf(kFlashResultWords, result);
}
std::optional<RunResult> RunResultFromText(std::string_view text) {
  return ValueOf(kRunResultWords, text);
}
std::optional<StepVerdict> StepVerdictFromText(std::string_view text) {
  return ValueOf(kStepVerdictWords, text);
}
std::optional<FlashResult> FlashResultFromText(std::string_view text) {
  return ValueOf(kFlashResultWords, text);
}
std::string_view ToText(RunCoverage coverage) {
  return WordOf(kRunCoverageWords, coverage);
}
std::string_view ToText(RecordingProgram program) {
  return WordOf(kRecordingProgramWords, program);
}
std::optional<RunCoverage> RunCoverageFromText(std::string_view text) {
  return ValueOf(kRunCoverageWords, text);
}
std::optional<RecordingProgram> RecordingProgramFromText(std::string_view text) {
  return ValueOf(kRecordingProgramWords, text);
}

namespace {

// An unknown word is returned as a view into the record, so the view must not outlive it.
std::string_view Shown(const UnknownWord& unknown, std::string_view known) {
  return unknown ? std::string_view(*unknown) : known;
}

std::optional<std::string_view> ShownProgram(const UnknownWord& unknown,
                                             const std::optional<RecordingProgram>& program) {
  // Checked first so that a stored but unknown word is not hidden by program; nullopt is left for
  // records that name none.
  if (unknown)
    return *unknown;
  if (program)
    return ToText(*program);
  return std::nullopt;
}

}  // namespace

std::string_view ResultText(const SelfTestRun& run) {
  return Shown(run.unknown_result, ToText(run.result));
}
std::string_view ResultText(const TestStepRecord& step) {
  return Shown(step.unknown_result, ToText(step.result));
}
std::string_view ResultText(const FlashRecord& flash) {
  return Shown(flash.unknown_result, ToText(flash.result));
}
std::string_view FirmwareText(const SelfTestRun& run) {
  return Shown(run.unknown_firmware, ToText(run.firmware));
}
std::string_view CoverageText(const SelfTestRun& run) {
  return Shown(run.unknown_coverage, ToText(run.coverage));
}
std::optional<std::string_view> ProgramText(const SelfTestRun& run) {
  return ShownProgram(run.unknown_program, run.program);
}
std::optional<std::string_view> ProgramText(const FlashRecord& flash) {
  return ShownProgram(flash.unknown_program, flash.program);
}
bool KnownFailure(const TestStepRecord& step) {
  // An unknown verdict is held with Fail beside it, so the enum alone would count a step whose
  // word was not understood.
  return !step.unknown_result && step.result == StepVerdict::Fail;
}

std::string MakeRecordUid() {
  // Two stations that share a server must never make the same id: the system's entropy, not a
  // seed of the clock.
  static thread_local std::random_device entropy;
  // Four 32-bit draws fill the 16 bytes, low byte first: 0x11223344 is laid down as 44 33 22 11.
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = entropy();
    for (std::size_t b = 0; b < 4; ++b)
      bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  // The masks keep the random low bits and fix the top ones: 0xAB in byte 6 becomes 0x4B, and 0xFF
  // in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}
