/*
 * Writes and reads history times through std::chrono's calendar types. The parser moves one
 * position through the text from field to field, each helper advancing it only on success, and
 * gives up at the first mismatch. It then joins date, time of day and offset in milliseconds, and
 * converts to HistoryTime only after the range check.
 */
#include "base/iso_time.h"

#include <chrono>
#include <cstdio>

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The allowed years as milliseconds, a type that holds every date the parser can read; the
// instants they span must lie inside what HistoryTime holds.
using MillisecondTime = std::chrono::sys_time<milliseconds>;
constexpr MillisecondTime kEarliest{
    std::chrono::sys_days(std::chrono::year(kFirstIsoYear) / 1 / 1)};
constexpr MillisecondTime kPastLatest{
    std::chrono::sys_days(std::chrono::year(kLastIsoYear + 1) / 1 / 1)};
// These make the last conversion in ParseIsoTime free of overflow. A clock of 64-bit nanoseconds,
// for example, reaches from 1677 into 2262, so 1678 to 2261 are its whole years.
static_assert(kEarliest >= std::chrono::time_point_cast<milliseconds>(HistoryTime::min()));
static_assert(kPastLatest <= std::chrono::time_point_cast<milliseconds>(HistoryTime::max()));

// Reads exactly `width` digits at pos.
std::optional<int> Digits(std::string_view text, std::size_t& pos, std::size_t width) {
  if (text.size() < pos + width)
    return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

// A mismatch leaves pos alone, so a caller can try one character after another, as with 'T' and
// then a space.
bool Take(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

std::string FormatIsoTime(HistoryTime time) {
  // Rounding down, not towards zero, matters before 1970: half a millisecond before the epoch
  // becomes 23:59:59.999 of the day before, and ms - day is never negative.
  const auto ms = std::chrono::floor<milliseconds>(time);
  const auto day = std::chrono::floor<days>(ms);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(ms - day);
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::optional<HistoryTime> ParseIsoTime(std::string_view text) {
  std::size_t pos = 0;
  const auto year = Digits(text, pos, 4);
  if (!year || !Take(text, pos, '-'))
    return std::nullopt;
  const auto month = Digits(text, pos, 2);
  if (!month || !Take(text, pos, '-'))
    return std::nullopt;
  const auto day = Digits(text, pos, 2);
  if (!day)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Two digits can still name no real date: month 13 or 2026-02-30 stops here.
  if (!date.ok())
    return std::nullopt;
  milliseconds time_of_day{0};
  if (Take(text, pos, 'T') || Take(text, pos, ' ')) {
    const auto hour = Digits(text, pos, 2);
    if (!hour || !Take(text, pos, ':'))
      return std::nullopt;
    const auto minute = Digits(text, pos, 2);
    if (!minute || *hour > 23 || *minute > 59)
      return std::nullopt;
    int second = 0;
    int millis = 0;
    if (Take(text, pos, ':')) {
      const auto s = Digits(text, pos, 2);
      // A leap second, written as 60, is refused.
      if (!s || *s > 59)
        return std::nullopt;
      second = *s;
      if (Take(text, pos, '.')) {
        // Digits past the millisecond are read and dropped.
        int scale = 100;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // For ".25" this adds 2 * 100 and 5 * 10, giving 250 ms. After three digits scale is 0,
          // so later ones add nothing.
          millis += (text[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start)
          return std::nullopt;
      }
    }
    time_of_day = hours(*hour) + minutes(*minute) + seconds(second) + milliseconds(millis);
  }
  minutes offset{0};
  // A zone may follow a bare date too. When 'Z' is taken the block is skipped, and the length
  // check below refuses anything after it.
  if (pos < text.size() && !Take(text, pos, 'Z')) {
    const char sign = text[pos];
    if (sign != '+' && sign != '-')
      return std::nullopt;
    ++pos;
    const auto oh = Digits(text, pos, 2);
    if (!oh || !Take(text, pos, ':'))
      return std::nullopt;
    const auto om = Digits(text, pos, 2);
    if (!om || *oh > 23 || *om > 59)
      return std::nullopt;
    offset = hours(*oh) + minutes(*om);
    if (sign == '-')
      offset = -offset;
  }
  if (pos != text.size())
    return std::nullopt;
  // A positive offset is ahead of UTC and so is subtracted: 09:15+02:00 becomes 07:15Z.
  const MillisecondTime time = std::chrono::sys_days(date) + time_of_day - offset;
  // The instant is tested, not the year as written, because an offset can carry it over either
  // limit.
  if (time < kEarliest || time >= kPastLatest)
    return std::nullopt;
  return HistoryTime(time);
}
