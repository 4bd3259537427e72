// The JSON documents of the dashboard's API, other than the summary (the one history summary
// --json writes). Stored texts are escaped as JSON strings; bytes that are not UTF-8 become
// U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"

// The last runs of each station: {"stations": [{"station", "runs": [...]}], "next_after"}, each
// run as a line of a listing (no steps). The stations in order, as many as fit in most_bytes;
// "next_after" names the last one given where others follow (more_stations, or some did not
// fit), and is null on the last page. Nothing when not even the first station fits.
struct StationRuns {
  std::string station;
  std::vector<SelfTestRun> runs;
};
std::optional<std::string> RunListJson(std::span<const StationRuns> stations, bool more_stations,
                                       std::size_t most_bytes);

// One run with the steps it was read with ("steps_left_out" counts the rest), its findings with
// the lines and pins they name, and the picture's dots those lines mark.
std::string RunJson(const SelfTestRun& run);

// The board picture: its size, the dots' size, and each connector with its caption's place and
// its dots (shape name, place, port, line, position, pin).
std::string BoardPictureJson();

// {"error": message}, for a request that cannot be answered.
std::string ErrorJson(std::string_view message);
