/*
 * Turns the query's decoded name and value pairs into typed requests, or into the first problem
 * found as a WebError. Both readers first refuse unknown and repeated names, then look up each
 * parameter by name and check its form, so the order in the query does not matter. A parameter
 * that is absent leaves the request's default in place, while one given with an empty value is
 * checked like any other text. Checks that involve two parameters come after the single values
 * they compare have been read.
 */
#include "web/dashboard_params.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/iso_time.h"
#include "base/text_checks.h"

namespace {

// The length limit handed to TextProblem for both "station" and "after".
constexpr std::size_t kStationMaxBytes = 256;

// The parameters a request knows; any other, or one given twice, is refused.
std::optional<WebError> UnknownOrRepeated(const QueryParams& params,
                                          std::span<const std::string_view> known) {
  // Each name is compared with the ones before it: for since, by, since the third entry matches
  // the first. Entries already passed are known and all different, so with five known names the
  // loop gets no further than the sixth entry, however long the query is.
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string& name = params[i].first;
    if (std::ranges::find(known, name) == known.end()) {
      std::string names;
      for (std::string_view k : known) {
        if (!names.empty())
          names += ", ";
        names += k;
      }
      return WebError{"unknown parameter \"" + name + "\" (this request takes " + names + ")"};
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (params[j].first == name)
        return WebError{"the parameter \"" + name + "\" is given twice"};
    }
  }
  return std::nullopt;
}

// Null means the parameter was not given, which differs from an empty value. The pointer leads
// into params and holds only while that list is unchanged. The first match is enough, because
// repeated names were refused earlier.
const std::string* Find(const QueryParams& params, std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name)
      return &value;
  }
  return nullptr;
}

// A whole number from least to most.
std::optional<long long> Number(std::string_view text, long long least, long long most) {
  // from_chars takes no leading space or plus sign, and reports a number too big for long long as
  // an error. It stops at the first character that does not belong, so "12x" gives 12 with end
  // before the x; comparing end with the end of the text refuses it.
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least ||
      value > most)
    return std::nullopt;
  return value;
}

WebError NotNumber(std::string_view name, long long least, long long most) {
  std::string message = "\"";
  message += name;
  message +=
      "\" must be a whole number from " + std::to_string(least) + " to " + std::to_string(most);
  return {message};
}

// Exact, lower-case forms only: "True" or an empty text gives nothing, which the caller reports as
// an error.
std::optional<bool> Flag(std::string_view text) {
  if (text == "1" || text == "true")
    return true;
  if (text == "0" || text == "false")
    return false;
  return std::nullopt;
}

// There are three outcomes: an error for a bad form, a good result holding nothing when the
// parameter is absent, and a good result holding the time. Callers test the result itself for the
// error and the value inside for presence.
WebResult<std::optional<HistoryTime>> Time(const QueryParams& params, std::string_view name) {
  const std::string* text = Find(params, name);
  if (text == nullptr)
    return std::optional<HistoryTime>();
  if (auto time = ParseIsoTime(*text))
    return std::optional<HistoryTime>(*time);
  std::string message = "\"";
  message += name;
  message += "\" must be an ISO 8601 date or time of the years " + std::to_string(kFirstIsoYear) +
             " to " + std::to_string(kLastIsoYear) + " (2026-12-01, 2026-12-01T08:00Z)";
  return WebError{message};
}

WebResult<bool> SimulatedFlag(const QueryParams& params) {
  const std::string* text = Find(params, "include_simulated");
  if (text == nullptr)
    return false;
  // The condition asks whether the text could be read, not whether it says yes: "0" enters the
  // branch and returns false.
  if (auto flag = Flag(*text))
    return *flag;
  return WebError{"\"include_simulated\" must be 0, 1, false or true"};
}

}  // namespace

WebResult<SummaryRequest> ReadSummaryParams(const QueryParams& params) {
  constexpr std::string_view kKnown[] = {"since", "until", "by", "include_simulated", "wear_after"};
  if (auto problem = UnknownOrRepeated(params, kKnown))
    return *problem;
  SummaryRequest request;
  auto since = Time(params, "since");
  if (!since)
    return since.error();
  auto until = Time(params, "until");
  if (!until)
    return until.error();
  request.since = since.value();
  request.until = until.value();
  // Equal times are refused too, since a span that leaves out its end would hold no run at all.
  if (request.since && request.until && *request.until <= *request.since)
    return WebError{
        "\"until\" must be later than \"since\": runs count from since up to, not "
        "including, until"};
  if (const std::string* by = Find(params, "by")) {
    const auto grouping = SummaryGroupingFromText(*by);
    if (!grouping)
      return WebError{"\"by\" must be one of all, day, week, station, slot, firmware, operator"};
    request.by = *grouping;
  }
  auto simulated = SimulatedFlag(params);
  if (!simulated)
    return simulated.error();
  request.include_simulated = simulated.value();
  if (const std::string* wear = Find(params, "wear_after")) {
    const auto units = Number(*wear, 2, kMostWearUnits);
    if (!units)
      return NotNumber("wear_after", 2, kMostWearUnits);
    // The cast to int loses nothing, as Number has already held the value to 2 through
    // kMostWearUnits.
    request.wear_units = static_cast<int>(*units);
  }
  return request;
}

WebResult<RunsRequest> ReadRunsParams(const QueryParams& params) {
  constexpr std::string_view kKnown[] = {"station", "limit", "include_simulated", "after",
                                         "stations"};
  if (auto problem = UnknownOrRepeated(params, kKnown))
    return *problem;
  RunsRequest request;
  // Shared by "station" and "after", which both carry a station's name. Absent gives a good result
  // holding nothing; "station=" with no value is an error, so an empty name is not mistaken for
  // asking about all stations. The reason in brackets is added only when TextProblem gave one.
  const auto name = [&](std::string_view key) -> WebResult<std::optional<std::string>> {
    const std::string* text = Find(params, key);
    if (text == nullptr)
      return std::optional<std::string>();
    if (auto problem = TextProblem(*text, kStationMaxBytes); problem || text->empty()) {
      std::string message = "\"";
      message += key;
      message += "\" must be a station's name";
      if (problem)
        message += " (" + *problem + ")";
      return WebError{message};
    }
    return std::optional<std::string>(*text);
  };
  auto station = name("station");
  if (!station)
    return station.error();
  request.station = station.value();
  auto after = name("after");
  if (!after)
    return after.error();
  request.after = after.value();
  if (const std::string* stations = Find(params, "stations")) {
    const auto count = Number(*stations, 1, static_cast<long long>(kMostStationsPerPage));
    if (!count)
      return NotNumber("stations", 1, static_cast<long long>(kMostStationsPerPage));
    request.stations = static_cast<std::size_t>(*count);
  }
  // The query is searched again for "stations" because the request's field has a default: after
  // stations=100 it looks the same as when nothing was given. "limit" stays allowed with
  // "station", as it counts runs and not stations.
  if (request.station && (request.after || Find(params, "stations") != nullptr))
    return WebError{"\"after\" and \"stations\" page through every station: not with \"station\""};
  if (const std::string* limit = Find(params, "limit")) {
    const auto count = Number(*limit, 1, static_cast<long long>(kMostRunsPerStation));
    if (!count)
      return NotNumber("limit", 1, static_cast<long long>(kMostRunsPerStation));
    request.limit = static_cast<std::size_t>(*count);
  }
  auto simulated = SimulatedFlag(params);
  if (!simulated)
    return simulated.error();
  request.include_simulated = simulated.value();
  return request;
}

// Zero, negative numbers and anything above 9223372036854775807 are refused, so the result fits
// the 64-bit id as it is.
WebResult<std::int64_t> ReadRunId(std::string_view text) {
  const auto id = Number(text, 1, INT64_MAX);
  if (!id)
    return WebError{"a run's id is a positive whole number"};
  return static_cast<std::int64_t>(*id);
}
