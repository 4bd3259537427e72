// libFuzzer target for an emulated shift's file: any bytes are a scenario or a refusal that names
// its source, never a crash, and a scenario read holds only what its bounds let through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxScenarioFileBytes)
    return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto scenario = ParseScenario(text, "fuzz.toml");
  if (!scenario) {
    if (!scenario.error().message.starts_with("fuzz.toml"))
      std::abort();
    return 0;
  }
  if (scenario.value().units.empty() || scenario.value().slots.size() > kMaxScenarioSlots)
    std::abort();
  for (const ScenarioUnit& unit : scenario.value().units) {
    if (unit.slot >= scenario.value().slots.size() || unit.repeat < 1 || unit.pause_s < 0)
      std::abort();
  }
  return 0;
}
