// The tables of the history store, one script per schema version, and the check made on every
// open: create an empty store, migrate an older one, refuse a newer one.
#pragma once

#include <string>

#include "history_store.h"
#include "sql_connection.h"

// Brings the store behind db to kHistorySchemaVersion in one transaction. Returns the version
// it found (0 for an empty store). where names the store in messages.
HistoryResult<int> EnsureHistorySchema(SqlConnection& db, const std::string& where);

// Reads, in a transaction that only reads, the schema version of the store behind db: 0 when it
// has none of the store's tables. A newer or foreign store is an error. Nothing is written.
HistoryResult<int> ReadHistorySchema(SqlConnection& db, const std::string& where);

// The words for a failed statement that the operator can act on.
std::string DescribeFailure(const SqlStatus& status);
