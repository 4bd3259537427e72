/*
 * Keeps the last byte zero, so a cut name still ends.
 */
#include <unistd.h>

#include <array>

#include "base/host_name.h"

std::string HostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0)
    return {};
  return name.data();
}
