#include "station.h"

#include "platform.h"

std::string StationName() {
  const std::string name = HostName();
  return name.empty() ? "localhost" : name;
}
