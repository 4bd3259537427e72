// History times as text: ISO 8601 in UTC, to the millisecond. The fixed width makes the text
// sort as the times do, which the stores rely on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Kept to the millisecond; written as ISO 8601 UTC text ("2026-01-31T09:15:02.250Z").
using HistoryTime = std::chrono::system_clock::time_point;

// The years (UTC) a text time may fall in: whole years that HistoryTime holds, so that no reading
// overflows it.
inline constexpr int kFirstIsoYear = 1678;
inline constexpr int kLastIsoYear = 2261;

// "2026-01-31T09:15:02.250Z"; a finer time is cut to the millisecond.
std::string FormatIsoTime(HistoryTime time);

// Reads "YYYY-MM-DD" (midnight) or "YYYY-MM-DDTHH:MM[:SS[.fraction]]" ('T' or a space between),
// optionally followed by "Z" or an offset "+hh:mm" / "-hh:mm"; without either the time is UTC.
// nullopt for anything else: an impossible date or time, or an instant outside the years
// kFirstIsoYear to kLastIsoYear.
std::optional<HistoryTime> ParseIsoTime(std::string_view text);
