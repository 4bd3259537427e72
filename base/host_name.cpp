/*
 * Replaces an empty host name, so the result is never empty.
 */
#include "base/host_name.h"

std::string StationName() {
  std::string name = HostName();
  return name.empty() ? "localhost" : name;
}
