/*
 * Reduces each finding to a key of its kind and lines, and hands a unit's keys to the wear
 * tracker, whose list of suspect keys alone decides whether a slot is suspect.
 */
#include "cli/station_wear.h"

#include <set>

#include "history/finding_lines.h"

std::string FindingKey(const Finding& finding) {
  std::vector<FindingLine> lines;
  for (const InputRef& input : finding.inputs)
    lines.push_back({LineSide::Input, input.group, input.bit, 0, input.pin});
  for (const OutputRef& output : finding.outputs)
    lines.push_back({LineSide::Output, 0, 0, output.output, output.pin});
  return FindingLineKey(FindingKindName(finding.kind), lines);
}

bool WearWatch::observe(const std::string& slot, const std::string& unit,
                        std::span<const Finding> findings) {
  // A set, so findings that share a key count once for the unit.
  std::set<std::string> keys;
  for (const Finding& finding : findings)
    keys.insert(FindingKey(finding));
  (void)wear_.observe(slot, unit, keys);
  // Answers from the state after this unit, so it stays true while any key remains suspect.
  return suspect(slot);
}

bool WearWatch::suspect(const std::string& slot) const {
  return !suspect_keys(slot).empty();
}

std::vector<std::string> WearWatch::suspect_keys(const std::string& slot) const {
  return wear_.suspect_keys(slot);
}
