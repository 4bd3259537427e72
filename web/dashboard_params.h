// The API's query parameters, checked where they come in: each request names only those it
// knows, each once, and each in its form; anything else is a 400 with a message that says why.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/history_summary.h"
#include "web/web_result.h"

using QueryParams = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t kDefaultRunsPerStation = 10;
inline constexpr std::size_t kMostRunsPerStation = 100;
// /api/runs gives the stations a page at a time: this many at most, and never an answer of more
// than kMostAnswerBytes (dashboard.h).
inline constexpr std::size_t kMostStationsPerPage = 100;
inline constexpr int kMostWearUnits = 100;

// /api/summary: since, until (ISO 8601, as history summary takes them), by (all, day, week,
// station, slot, firmware, operator), include_simulated (0, 1, false, true), wear_after (2..100).
WebResult<SummaryRequest> ReadSummaryParams(const QueryParams& params);

struct RunsRequest {
  std::optional<std::string> station;  // none: every station, a page at a time
  std::size_t limit = kDefaultRunsPerStation;
  bool include_simulated = false;
  std::optional<std::string> after;  // the page of stations after this one's name
  std::size_t stations = kMostStationsPerPage;
};

// /api/runs: station (a stored station name), limit (1..100, per station), include_simulated;
// without station, after (the last station of the page before) and stations (1..100, a page's).
WebResult<RunsRequest> ReadRunsParams(const QueryParams& params);

// /api/runs/<id>: a run's id, a positive whole number.
WebResult<std::int64_t> ReadRunId(std::string_view text);
