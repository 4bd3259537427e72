// The tables of the history store, one script per schema version, and the check made on every
// open: create an empty store, migrate an older one, refuse a newer one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/finding_lines.h"
#include "history/history_store.h"
#include "history/sql_connection.h"

// What a database of the history's schema holds: the history itself, or records that wait for
// it (a spool), whose attempts only the history can count.
enum class SchemaUse { History, Spool };

// Brings the store behind db to kHistorySchemaVersion in one transaction. Returns the version
// it found (0 for an empty store). where names the store in messages.
HistoryResult<int> EnsureHistorySchema(SqlConnection& db, const std::string& where,
                                       SchemaUse use = SchemaUse::History);

// Reads, in a transaction that only reads, the schema version of the store behind db: 0 when it
// has none of the store's tables. A newer or foreign store is an error. Nothing is written.
HistoryResult<int> ReadHistorySchema(SqlConnection& db, const std::string& where);

// The words for a failed statement that the operator can act on.
std::string DescribeFailure(const SqlStatus& status);

// A statement's rows go in a few statements of many rows each: to a line's server every
// statement is a round trip. Well below both backends' limits on parameters.
inline constexpr std::size_t kRowsPerInsert = 64;

// Inserts rows of `columns` values each (values holds them one row after another) with the
// statement that begins with head ("INSERT INTO t (a, b) VALUES "), at most kRowsPerInsert rows
// a statement.
SqlStatus InsertRows(SqlConnection& db, std::string_view head, std::size_t columns,
                     std::span<const SqlValue> values);

// The lines a finding names, as finding_lines keeps them: the statement's head, its columns,
// and the values of one finding's lines appended in order.
inline constexpr std::string_view kInsertFindingLines =
    "INSERT INTO finding_lines (run_id, finding_seq, seq, side, input_group, input_bit, "
    "output_no, pin) VALUES ";
inline constexpr std::size_t kFindingLineColumnCount = 8;
void AppendFindingLineValues(std::vector<SqlValue>& values, std::int64_t run_id,
                             std::int64_t finding_seq, std::span<const FindingLine> lines);
