/*
 * Keeps for each fixture the rows that its latest unit left open, and rebuilds them whenever
 * another unit is observed. A key seen again carries its row on, a new key starts one, and rows
 * not carried on are handed back as ended. The queries only look fixtures up and never create
 * them.
 */
#include "history/fixture_wear.h"

#include <iterator>

std::vector<std::pair<std::string, WearRow>> FixtureWear::observe(const std::string& fixture,
                                                                  const std::string& unit,
                                                                  const std::set<std::string>& keys,
                                                                  std::int64_t mark) {
  Fixture& seen = fixtures_[fixture];
  if (seen.has_last && !unit.empty() && unit == seen.last_unit)
    return {};
  seen.last_unit = unit;
  seen.has_last = true;
  std::map<std::string, WearRow> rows;
  for (const std::string& key : keys) {
    auto before = seen.rows.find(key);
    WearRow row = before == seen.rows.end() ? WearRow{{}, mark, mark} : std::move(before->second);
    // Taking carried rows out of the old map is what leaves only the ended ones in it after the
    // loop.
    if (before != seen.rows.end())
      seen.rows.erase(before);
    row.units.push_back(unit);
    row.last_mark = mark;
    rows.emplace(key, std::move(row));
  }
  std::vector<std::pair<std::string, WearRow>> ended(std::make_move_iterator(seen.rows.begin()),
                                                     std::make_move_iterator(seen.rows.end()));
  // This must follow the move into ended, because it replaces the map those rows come from.
  seen.rows = std::move(rows);
  return ended;
}

std::vector<std::string> FixtureWear::suspect_keys(const std::string& fixture) const {
  std::vector<std::string> keys;
  const auto seen = fixtures_.find(fixture);
  if (seen == fixtures_.end())
    return keys;
  for (const auto& [key, row] : seen->second.rows) {
    // With a limit of 3, a row of two units is left out and one of three is listed.
    if (static_cast<int>(row.units.size()) >= limit_)
      keys.push_back(key);
  }
  return keys;
}

std::map<std::string, WearRow> FixtureWear::rows(const std::string& fixture) const {
  const auto seen = fixtures_.find(fixture);
  return seen == fixtures_.end() ? std::map<std::string, WearRow>{} : seen->second.rows;
}

std::vector<std::string> FixtureWear::fixtures() const {
  std::vector<std::string> names;
  for (const auto& [name, seen] : fixtures_)
    names.push_back(name);
  return names;
}
