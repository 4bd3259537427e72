// The JSON documents of the dashboard's API, other than the summary (the one history summary
// --json writes). Stored texts are escaped as JSON strings; bytes that are not UTF-8 become
// U+FFFD.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.h"

// The last runs of each station: {"stations": [{"station", "runs": [...]}]}, each run as a line
// of a listing (no steps).
struct StationRuns {
  std::string station;
  std::vector<SelfTestRun> runs;
};
std::string RunListJson(std::span<const StationRuns> stations);

// One run with its steps (at most max_steps of them; "steps_left_out" counts the rest), its
// findings with the lines and pins they name, and the picture's dots those lines mark.
std::string RunJson(const SelfTestRun& run, std::size_t max_steps);

// The board picture: its size, the dots' size, and each connector with its caption's place and
// its dots (shape name, place, port, line, position, pin).
std::string BoardPictureJson();

// {"error": message}, for a request that cannot be answered.
std::string ErrorJson(std::string_view message);
