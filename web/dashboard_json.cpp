/*
 * Builds JSON text from run records and the board picture. Each document is assembled as an
 * ordered_json value, which keeps its keys in the order they were added, and JsonText turns it
 * into text at the end. The run list and the single run share one run line; the single run then
 * adds its note and steps, and puts the full findings where the line had their number. The run
 * list alone measures itself as it grows, since it has to stop at a given size.
 */
#include "web/dashboard_json.h"

#include <nlohmann/json.hpp>

#include "base/iso_time.h"
#include "base/json_text.h"
#include "history/finding_lines.h"
#include "web/board_marks.h"

namespace {

using Json = nlohmann::ordered_json;

// A missing text becomes null rather than a left-out key, so a reader finds the same keys in each
// run.
Json Optional(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// "findings" is only their number here. RunJson assigns the same key again, so renaming it here
// would leave both in a single run's document.
Json RunLine(const SelfTestRun& run) {
  return {
      {"id", run.id},
      {"station", run.station},
      {"slot", Optional(run.slot)},
      {"dut_id", Optional(run.dut_id)},
      {"usb_serial", Optional(run.usb_serial)},
      {"operator", Optional(run.operator_name)},
      {"started", FormatIsoTime(run.started)},
      {"finished", FormatIsoTime(run.finished)},
      {"result", ResultText(run)},
      {"coverage", CoverageText(run)},
      {"repetitions", run.repetitions},
      {"attempt", run.attempt ? Json(*run.attempt) : Json(nullptr)},
      {"app_version", run.app_version},
      {"simulated", run.simulated},
      {"findings", run.findings.size()},
  };
}

// Input lines are told by group and bit, the others by output number, so a reader looks at "side"
// before picking the keys to read.
Json LineJson(const FindingLine& line) {
  Json json = {{"line", LineName(line)}, {"side", ToText(line.side)}};
  if (line.side == LineSide::Input) {
    json["group"] = line.group;
    json["bit"] = line.bit;
  } else {
    json["output"] = line.output;
  }
  json["pin"] = line.pin;
  return json;
}

// Starting from an explicit array makes an empty list come out as [], where a default Json value
// would be null.
Json Names(std::span<const std::string_view> names) {
  Json list = Json::array();
  for (std::string_view name : names)
    list.push_back(name);
  return list;
}

}  // namespace

std::optional<std::string> RunListJson(std::span<const StationRuns> stations, bool more_stations,
                                       std::size_t most_bytes) {
  // What the document holds besides its stations: the brackets, the commas and a name.
  constexpr std::size_t kFrame = 64;
  Json list = Json::array();
  std::size_t bytes = kFrame;
  bool cut = false;
  for (const StationRuns& station : stations) {
    Json runs = Json::array();
    for (const SelfTestRun& run : station.runs)
      runs.push_back(RunLine(run));
    Json entry{{"station", station.station}, {"runs", std::move(runs)}};
    // The name that closes the page comes again in next_after.
    const std::size_t entry_bytes = JsonText(entry).size() + 1 + station.station.size() * 6;
    if (bytes + entry_bytes > most_bytes) {
      cut = true;
      break;
    }
    bytes += entry_bytes;
    list.push_back(std::move(entry));
  }
  // This also keeps back() below off an empty list after a cut. With more_stations set, the caller
  // must pass at least one station.
  if (list.empty() && !stations.empty())
    return std::nullopt;
  const bool more = cut || more_stations;
  // The name is copied out before the list is moved into the answer on the next line.
  Json next = more ? Json(list.back()["station"]) : Json(nullptr);
  return JsonText(Json{{"stations", std::move(list)}, {"next_after", std::move(next)}});
}

std::string RunJson(const SelfTestRun& run) {
  Json json = RunLine(run);
  json["note"] = Optional(run.note);
  Json steps = Json::array();
  for (const TestStepRecord& step : run.steps) {
    steps.push_back({{"repetition", step.repetition},
                     {"n", step.n},
                     {"output", step.output},
                     {"input", step.input},
                     {"result", ResultText(step)}});
  }
  json["steps"] = std::move(steps);
  json["steps_left_out"] = run.steps_left_out;
  // Gathers the lines of all findings, so that marked_dots is worked out once for the whole run,
  // beside the dots of each finding.
  std::vector<FindingLine> every_line;
  Json findings = Json::array();
  for (const FindingRecord& finding : run.findings) {
    const std::vector<FindingLine> lines = FindingLinesOf(finding.details_json);
    Json line_list = Json::array();
    for (const FindingLine& line : lines)
      line_list.push_back(LineJson(line));
    const std::vector<std::string_view> marked = MarkedDots(lines);
    findings.push_back({{"kind", finding.kind},
                        {"text", finding.text},
                        {"lines", std::move(line_list)},
                        {"dots", Names(marked)}});
    every_line.insert(every_line.end(), lines.begin(), lines.end());
  }
  // Replaces the number that RunLine put under this key; ordered_json keeps the key in its old
  // place.
  json["findings"] = std::move(findings);
  const std::vector<std::string_view> marked = MarkedDots(every_line);
  json["marked_dots"] = Names(marked);
  return JsonText(json);
}

std::string BoardPictureJson() {
  Json connectors = Json::array();
  // PictureDots lists the dots in the connectors' order.
  const std::vector<PictureDot>& dots = PictureDots();
  // Runs on through all connectors and is not reset for each: if the first has 3 dots, they take 0
  // to 2 and the second connector starts at 3. PictureDots must therefore hold as many dots as the
  // connectors together, as the index is not checked.
  std::size_t next = 0;
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    Json list = Json::array();
    for (std::size_t i = 0; i < connector.dots.size(); ++i) {
      const PictureDot& dot = dots[next++];
      list.push_back(
          {{"shape", dot.dot->shape},
           {"x", dot.dot->place.x},
           {"y", dot.dot->place.y},
           {"port", dot.dot->port == board_picture::DotPort::Output ? "output" : "input"},
           {"line", dot.line},
           {"position", dot.position},
           {"pin", dot.pin}});
    }
    connectors.push_back(
        {{"name", connector.name},
         {"caption", {{"x", connector.caption_place.x}, {"y", connector.caption_place.y}}},
         {"dots", std::move(list)}});
  }
  return JsonText(Json{{"width", board_picture::kWidth},
                       {"height", board_picture::kHeight},
                       {"dot_size", board_picture::kDotSize},
                       {"connectors", std::move(connectors)}});
}

// The message goes in as a JSON value, so quotes inside it, as around a parameter's name, are
// escaped and do not end the string early.
std::string ErrorJson(std::string_view message) {
  return JsonText(Json{{"error", message}});
}
