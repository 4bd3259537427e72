// The three firmwares a board answers in, and the one table of what each is called: its device
// code on the wire, its word on the command lines (--simulate, the bridge's --firmware) and its
// word in reports and the history. Header only, so that the history can name a firmware without
// linking the device unit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/protocol.h"

enum class FirmwareKind { MarkedApplication, UnmarkedApplication, Bootloader };

struct FirmwareNames {
  FirmwareKind kind;
  std::uint16_t dev_code;        // its reply to CMD_IDENTIFY, which also selects the framing
  std::string_view option_word;  // what the programs' options call it
  std::string_view report_word;  // what reports print and the history stores
};

inline constexpr std::array<FirmwareNames, 3> kFirmwareNames{{
    {FirmwareKind::MarkedApplication, DEVCODE_APP, "app", "application"},
    {FirmwareKind::UnmarkedApplication, DEVCODE_APP_OLD, "app-old", "application-unmarked"},
    {FirmwareKind::Bootloader, DEVCODE_BOOT, "bootloader", "bootloader"},
}};

namespace firmware_names {

constexpr const FirmwareNames& RowOf(FirmwareKind kind) {
  for (const FirmwareNames& row : kFirmwareNames) {
    if (row.kind == kind)
      return row;
  }
  return kFirmwareNames.front();
}

template <typename T>
constexpr std::optional<FirmwareKind> KindWhere(T FirmwareNames::*field, T value) {
  for (const FirmwareNames& row : kFirmwareNames) {
    if (row.*field == value)
      return row.kind;
  }
  return std::nullopt;
}

}  // namespace firmware_names

// The names of a kind.
constexpr std::uint16_t DeviceCodeOf(FirmwareKind kind) {
  return firmware_names::RowOf(kind).dev_code;
}
constexpr std::string_view OptionWord(FirmwareKind kind) {
  return firmware_names::RowOf(kind).option_word;
}
constexpr std::string_view ReportWord(FirmwareKind kind) {
  return firmware_names::RowOf(kind).report_word;
}

// The kind a name stands for; nothing for a code or word of no firmware.
constexpr std::optional<FirmwareKind> FirmwareKindOfCode(std::uint16_t code) {
  return firmware_names::KindWhere(&FirmwareNames::dev_code, code);
}
constexpr std::optional<FirmwareKind> FirmwareKindOfOptionWord(std::string_view word) {
  return firmware_names::KindWhere(&FirmwareNames::option_word, word);
}
constexpr std::optional<FirmwareKind> FirmwareKindOfReportWord(std::string_view word) {
  return firmware_names::KindWhere(&FirmwareNames::report_word, word);
}

// The option words in the table's order, for an option's list of allowed values.
inline std::vector<std::string> FirmwareOptionWords() {
  std::vector<std::string> words;
  for (const FirmwareNames& row : kFirmwareNames)
    words.emplace_back(row.option_word);
  return words;
}

// The option words joined for a help or error text: "app|app-old|bootloader".
inline std::string FirmwareOptionWordList(std::string_view separator) {
  std::string list;
  for (const std::string& word : FirmwareOptionWords())
    list += (list.empty() ? "" : std::string(separator)) + word;
  return list;
}
