// The two shapes every listing is written in besides JSON: aligned columns for a terminal and
// CSV rows for a spreadsheet.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_escape.h"
#include "base/text_width.h"

namespace listing_table {

inline constexpr std::string_view kCsvLineEnd = "\r\n";

// Columns as wide as their widest cell, counted in characters rather than bytes.
class Table {
 public:
  explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
  // Every cell shown as TerminalText shows it: one record, one line.
  void add(std::vector<std::string> row) {
    for (std::string& cell : row)
      cell = TerminalText(cell);
    rows_.push_back(std::move(row));
  }
  std::string text() const {
    std::vector<std::size_t> widths(rows_.front().size(), 0);
    for (const auto& row : rows_) {
      for (std::size_t i = 0; i < row.size(); ++i)
        widths[i] = std::max(widths[i], TextWidth(row[i]));
    }
    std::string out;
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size())
          line.append(widths[i] - TextWidth(row[i]) + 2, ' ');
      }
      line.erase(line.find_last_not_of(' ') + 1);
      out += line;
      out += '\n';
    }
    return out;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// One CSV field: a text (as CsvField writes it), or a number the listing counts itself, which
// stays a number for the spreadsheet.
class CsvCell {
 public:
  CsvCell(const char* text) : field_(CsvField(text)) {}
  CsvCell(std::string_view text) : field_(CsvField(text)) {}
  CsvCell(const std::string& text) : field_(CsvField(text)) {}
  template <std::integral Number>
  CsvCell(Number number) : field_(std::to_string(number)) {}
  // A figure the listing computed, to four places ("0.8125"), or an empty field for none.
  CsvCell(std::optional<double> figure) {
    if (figure) {
      std::array<char, 64> text{};
      std::snprintf(text.data(), text.size(), "%.4f", *figure);
      field_ = text.data();
    }
  }
  CsvCell(std::optional<std::int64_t> number)
      : field_(number ? std::to_string(*number) : std::string()) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

inline void CsvRow(std::string& out, std::initializer_list<CsvCell> cells) {
  bool first = true;
  for (const CsvCell& cell : cells) {
    if (!first)
      out += ',';
    out += cell.field();
    first = false;
  }
  out += kCsvLineEnd;
}

}  // namespace listing_table
