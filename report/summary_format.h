// The summary of the history for people (a terminal's tables) and for other programs (JSON,
// CSV). Stored texts (ids, station and slot names, a finding's words) are escaped for where they
// go, as in every listing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/word_table.h"
#include "history/history_summary.h"

// The summary's tables, each to be shown alone or, in CSV, written alone.
enum class SummaryTable { Yield, Steps, Pins, Findings, Wear };
inline constexpr WordTable<SummaryTable, 5> kSummaryTableWords{{
    {SummaryTable::Yield, "yield"},
    {SummaryTable::Steps, "steps"},
    {SummaryTable::Pins, "pins"},
    {SummaryTable::Findings, "findings"},
    {SummaryTable::Wear, "wear"},
}};
static_assert(ReadsBack(kSummaryTableWords));

// The table's word above.
std::string_view ToText(SummaryTable table);
std::optional<SummaryTable> SummaryTableFromText(std::string_view text);

// Aligned columns under a line that says which runs were counted; the given table, or all of
// them one after another (yield first). Times are UTC, run times in seconds, yields in percent.
std::string FormatSummaryText(const HistorySummary& summary,
                              std::optional<SummaryTable> only = std::nullopt);

// Everything in one object: the window and the choices made, "total", "groups",
// "failing_steps", "pins", "findings", "wear", and "waiting", the number of records that wait in
// the local spool and so are not counted (null when that cannot be told). Yields are fractions,
// run times milliseconds, absent figures null.
std::string FormatSummaryJson(const HistorySummary& summary, std::optional<std::size_t> waiting);

// One table as CSV (RFC 4180, as the listings write it): yield by group with a total row, or one
// Pareto, or the wear suspects. A cell that lists (units, fixtures, pins) holds one per line.
std::string FormatSummaryCsv(const HistorySummary& summary, SummaryTable table);
