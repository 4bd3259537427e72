/*
 * Turns stored details into lines by measuring their nesting, parsing them, then collecting inputs
 * before outputs into one vector. An entry that lacks a needed number is dropped whole while its
 * neighbours stay. Names built from the numbers alone are joined after the kind to make the key,
 * so a pin never affects it.
 */
#include "history/finding_lines.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "history/details_depth.h"

namespace {

using nlohmann::json;

// An integer member that fits an int; nullopt for any other value or none.
std::optional<int> IntMember(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer())
    return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

// A missing pin or one that is no string gives empty text, so it does not cost the line its place.
std::string PinMember(const json& object) {
  const auto it = object.find("pin");
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The entries of details[name] that are objects with the numbers a line needs.
void AddLines(const json& details, const char* name, LineSide side,
              std::vector<FindingLine>& lines) {
  const auto list = details.find(name);
  if (list == details.end() || !list->is_array())
    return;
  for (const json& entry : *list) {
    if (!entry.is_object())
      continue;
    FindingLine line;
    line.side = side;
    if (side == LineSide::Input) {
      const auto group = IntMember(entry, "group");
      const auto bit = IntMember(entry, "bit");
      // This tests whether the numbers are present, not their values: group 0 or bit 0 is kept.
      if (!group || !bit)
        continue;
      line.group = *group;
      line.bit = *bit;
    } else {
      const auto output = IntMember(entry, "output");
      if (!output)
        continue;
      line.output = *output;
    }
    line.pin = PinMember(entry);
    lines.push_back(std::move(line));
  }
}

}  // namespace

std::string_view ToText(LineSide side) {
  return side == LineSide::Input ? "input" : "output";
}

std::vector<FindingLine> FindingLinesOf(std::string_view details_json) {
  std::vector<FindingLine> lines;
  if (JsonNestingDepth(details_json) > kDetailsMaxDepth)
    return lines;
  // The false argument turns parse exceptions off; malformed text gives a discarded value, which
  // fails the object test below just as an array or a scalar does.
  const json details = json::parse(details_json, nullptr, false);
  if (!details.is_object())
    return lines;
  AddLines(details, "inputs", LineSide::Input, lines);
  AddLines(details, "outputs", LineSide::Output, lines);
  return lines;
}

std::string LineName(const FindingLine& line) {
  std::string name(line.side == LineSide::Input ? "in" : "out");
  if (line.side == LineSide::Input) {
    name += std::to_string(line.group);
    name += '.';
    name += std::to_string(line.bit);
  } else {
    name += std::to_string(line.output);
  }
  return name;
}

// The lines are not sorted here, so the same lines in another order give another key. Without
// lines the key is the kind alone.
std::string FindingLineKey(std::string_view kind, std::span<const FindingLine> lines) {
  std::string key(kind);
  for (const FindingLine& line : lines) {
    key += ' ';
    key += LineName(line);
  }
  return key;
}
