#include "station.h"

#include "platform.h"

std::string StationName() {
  std::string name = HostName();
  return name.empty() ? "localhost" : name;
}
