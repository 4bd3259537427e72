/*
 * Fills a record's origin; a station given as empty text is kept, since only nullopt falls back.
 */
#include "cli/station.h"

#include "base/host_name.h"

RecordOrigin MakeOrigin(const std::optional<std::string>& station,
                        const std::optional<std::string>& operator_name) {
  RecordOrigin origin;
  origin.station = station.value_or(StationName());
  origin.operator_name = operator_name;
  return origin;
}
