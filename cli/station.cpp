#include "cli/station.h"

#include "cli/platform.h"

std::string StationName() {
  const std::string name = HostName();
  return name.empty() ? "localhost" : name;
}

RecordOrigin MakeOrigin(const std::optional<std::string>& station,
                        const std::optional<std::string>& operator_name) {
  RecordOrigin origin;
  origin.station = station.value_or(StationName());
  origin.operator_name = operator_name;
  return origin;
}
