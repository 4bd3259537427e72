// The rows a summary is made from, read in one transaction that only reads.
#pragma once

#include <string>

#include "history/history_store.h"
#include "history/history_summary.h"
#include "history/sql_connection.h"

// The runs of the request's window and what failed in them; where names the store in messages.
// A stored row this program cannot read (a time, a result word) is an error, as in the listings.
HistoryResult<SummaryRows> ReadSummaryRows(SqlConnection& db, const std::string& where,
                                           const SummaryRequest& request);
