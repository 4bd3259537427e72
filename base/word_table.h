// An enum's words as one constexpr table, which naming a value and reading a word both walk, and
// from which option checks and help texts take their lists, so that no word is written twice.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

template <typename Enum>
struct EnumWord {
  Enum value;
  std::string_view word;
};

template <typename Enum, std::size_t N>
using WordTable = std::array<EnumWord<Enum>, N>;

// The word of a value; empty for a value the table leaves out.
template <typename Enum, std::size_t N>
constexpr std::string_view WordOf(const WordTable<Enum, N>& table, Enum value) {
  for (const EnumWord<Enum>& row : table) {
    if (row.value == value)
      return row.word;
  }
  return {};
}

// The value a word names; nothing for any other text.
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> ValueOf(const WordTable<Enum, N>& table, std::string_view word) {
  for (const EnumWord<Enum>& row : table) {
    if (row.word == word)
      return row.value;
  }
  return std::nullopt;
}

// Whether every row reads back as itself: no word empty, no word and no value in two rows.
template <typename Enum, std::size_t N>
constexpr bool ReadsBack(const WordTable<Enum, N>& table) {
  for (const EnumWord<Enum>& row : table) {
    if (row.word.empty() || ValueOf(table, row.word) != row.value ||
        WordOf(table, row.value) != row.word)
      return false;
  }
  return true;
}

// The table's words in its order.
template <typename Enum, std::size_t N>
std::vector<std::string> WordList(const WordTable<Enum, N>& table) {
  std::vector<std::string> words;
  for (const EnumWord<Enum>& row : table)
    words.emplace_back(row.word);
  return words;
}
