// Listings of the history for people and for other programs (JUnit XML has a writer of its own).
// Every listing marks a record made against the board emulator with the word "simulated".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/text_escape.h"
#include "history/history_record.h"
#include "report/junit_writer.h"

// Aligned columns, one line a record, as given (newest first when they come from a query); the
// stored texts as TerminalText shows them.
std::string FormatRunsTable(std::span<const SelfTestRun> runs);
std::string FormatFlashesTable(std::span<const FlashRecord> flashes);

// A program's JSON listing: {"runs": [...]} (or "flashes"), every field of each record included
// (a run with its steps and findings; a finding's details as the JSON they hold, or as a string
// when they are no JSON or nest deeper than kDetailsMaxDepth; absent values null), beside
// "waiting", the number of records that wait in the local spool for the store and so are not
// among them (null when that cannot be told).
std::string FormatRunsListingJson(std::span<const SelfTestRun> runs,
                                  std::optional<std::size_t> waiting);
std::string FormatFlashesListingJson(std::span<const FlashRecord> flashes,
                                     std::optional<std::size_t> waiting);

// CSV (RFC 4180: CRLF line ends, fields quoted where they must be, text fields as CsvField
// writes them, numbers as they are), with a header line: one row a run, one row a flash.
std::string FormatRunsCsv(std::span<const SelfTestRun> runs);
std::string FormatFlashesCsv(std::span<const FlashRecord> flashes);
