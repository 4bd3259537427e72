// The harness watched in a station's slots: a wire, pin or driver that fails on unit after unit
// in one fixture is the fixture's harness wearing out, not every unit being bad.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "board/diagnosis.h"
#include "history/fixture_wear.h"

// What a finding blames, whatever its words: its kind and the input and output lines it names
// (FindingLineKey, as the history's summary reads it from a stored finding). Two units with the
// same broken wire give the same key.
std::string FindingKey(const Finding& finding);

class WearWatch {
 public:
  explicit WearWatch(int units_in_a_row) : wear_(units_in_a_row) {}

  // Takes the findings of a unit's run in a slot (none for a pass) and says whether the slot's
  // harness is now suspect: one of them has appeared on `units_in_a_row` different units in a
  // row there. The same unit judged again (a retest) neither counts twice nor breaks the row.
  // A unit without an id (unit empty) counts as a unit of its own.
  bool observe(const std::string& slot, const std::string& unit, std::span<const Finding> findings);
  // Whether the slot's harness is suspect, until a unit comes through without that finding.
  bool suspect(const std::string& slot) const;
  // The keys that made the slot suspect, for the event.
  std::vector<std::string> suspect_keys(const std::string& slot) const;

 private:
  FixtureWear wear_;
};
