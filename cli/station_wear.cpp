#include "station_wear.h"

#include <algorithm>

std::string FindingKey(const Finding& finding) {
  std::string key(FindingKindName(finding.kind));
  for (const InputRef& input : finding.inputs)
    key += " in" + std::to_string(input.group) + "." + std::to_string(input.bit);
  for (const OutputRef& output : finding.outputs)
    key += " out" + std::to_string(output.output);
  return key;
}

bool WearWatch::observe(const std::string& slot, const std::string& unit,
                        std::span<const Finding> findings) {
  SlotRow& row = slots_[slot];
  const bool same_unit = row.has_last && !unit.empty() && unit == row.last_unit;
  if (same_unit)
    return suspect(slot);
  row.last_unit = unit;
  row.has_last = true;
  std::set<std::string> keys;
  for (const Finding& finding : findings)
    keys.insert(FindingKey(finding));
  std::map<std::string, int> runs;
  for (const std::string& key : keys) {
    const auto before = row.runs.find(key);
    runs[key] = (before == row.runs.end() ? 0 : before->second) + 1;
  }
  row.runs = std::move(runs);
  return suspect(slot);
}

bool WearWatch::suspect(const std::string& slot) const {
  return !suspect_keys(slot).empty();
}

std::vector<std::string> WearWatch::suspect_keys(const std::string& slot) const {
  std::vector<std::string> keys;
  const auto row = slots_.find(slot);
  if (row == slots_.end())
    return keys;
  for (const auto& [key, count] : row->second.runs) {
    if (count >= limit_)
      keys.push_back(key);
  }
  return keys;
}
