// The harness watched: a wire, pin or driver that fails on unit after unit in one fixture is the
// fixture's harness wearing out, not every unit being bad. The station watches its slots live;
// the history's summary reads the same out of the stored runs.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The different units in a row that showed one finding at one fixture.
struct WearRow {
  std::vector<std::string> units;  // in the order they were judged
  std::int64_t first_mark = 0;     // the caller's marks of the first and the last of them
  std::int64_t last_mark = 0;
};

class FixtureWear {
 public:
  // A finding is suspect once it has appeared on this many different units in a row.
  explicit FixtureWear(int units_in_a_row) : limit_(units_in_a_row) {}

  // Takes the keys (FindingLineKey) of the findings of a unit judged at a fixture: none for a
  // pass. The same unit judged again (a retest) neither counts twice nor breaks a row; a unit
  // without a name (unit empty) counts as a unit of its own. mark is kept with the rows (a run's
  // number, say). Returns the rows this unit ended, however long, keyed by their finding.
  std::vector<std::pair<std::string, WearRow>> observe(const std::string& fixture,
                                                       const std::string& unit,
                                                       const std::set<std::string>& keys,
                                                       std::int64_t mark = 0);
  // The keys whose rows at the fixture are long enough to suspect its harness.
  std::vector<std::string> suspect_keys(const std::string& fixture) const;
  // Every row still open at the fixture, by key.
  std::map<std::string, WearRow> rows(const std::string& fixture) const;
  // Every fixture seen, with its open rows.
  std::vector<std::string> fixtures() const;
  int units_in_a_row() const { return limit_; }

 private:
  struct Fixture {
    std::string last_unit;
    bool has_last = false;
    std::map<std::string, WearRow> rows;
  };
  int limit_;
  std::map<std::string, Fixture> fixtures_;
};
