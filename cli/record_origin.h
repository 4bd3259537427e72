// Where and by whom a run or a flash was made, as its record and its reports say.
#pragma once

#include <optional>
#include <string>

struct RecordOrigin {
  std::string station;                       // the station's name; the host name by default
  std::optional<std::string> operator_name;  // who ran it, when given
  std::optional<std::string> slot;           // the fixture it ran in, in station mode
  // Which run of its unit this is (1 for the first), when the unit's id is known and the
  // history could say how many runs it already holds.
  std::optional<int> attempt;
};
