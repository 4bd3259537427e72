/*
 * Turns the simulation options into emulated devices on one platform, and can write down at the
 * end what state the boards are in. The order of building matters: boards are plugged first,
 * because a fault is aimed at them by number, then the faults are applied, then the scenario gets
 * the same platform. The first fault or scenario that cannot be understood ends the build with a
 * usage failure, and the half-built platform goes with it.
 */
#include "cli/simulation.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/hex_text.h"
#include "cli/platform.h"
#include "cli/reports.h"
#include "sim/board_fault.h"

namespace {

// The foreign device: a mouse.
constexpr std::uint16_t kDecoyVendorId = 0x046D;
constexpr std::uint16_t kDecoyProductId = 0xC077;
// The emulated boards' ports: "sim-usb-1", "sim-usb-2", ... in the order of --simulate.
constexpr char kEmulatedPortPrefix[] = "sim-usb-";
// What a board held by "another program" names as its holder.
constexpr char kEmulatedHolder[] = "tv7r45";

// The whole text must be one number: from_chars stops at the first foreign character, so "2x"
// fails the end check; empty or overflowing text gives an error.
std::optional<int> ToInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

bool Simulated(const CliOptions& options) {
  return !options.simulate.empty() || !options.simulate_scenario.empty();
}

CliResult<Simulation> BuildSimulation(const CliOptions& options) {
  Simulation simulation;
  simulation.platform = std::make_unique<EmulatedHidPlatform>();
  EmulatedHidPlatform& platform = *simulation.platform;
  for (const FirmwareKind kind : options.simulate) {
    // Each at a port of its own, as boards in the fixtures of a station.
    const auto id = platform.add_board(kind, false);
    // The id is not in the list yet, so its size plus one counts ports from 1.
    platform.set_port(id, kEmulatedPortPrefix + std::to_string(simulation.boards.size() + 1));
    platform.plug(id);
    simulation.boards.push_back(id);
  }
  platform.add_decoy(kDecoyVendorId, kDecoyProductId);
  platform.set_transfer_delay(std::chrono::milliseconds(options.simulate_delay_ms));

  for (const std::string& fault_text : options.simulate_faults) {
    std::string_view fault = fault_text;
    std::vector<EmulatedHidPlatform::DeviceId> targets = simulation.boards;
    // The last '@' splits off the board number, counted from 1: a text ending in "@2" aims at
    // boards[1] alone, one without '@' at every board of --simulate. With no such boards any
    // number is refused.
    if (const auto at = fault.rfind('@'); at != std::string_view::npos) {
      const auto number = ToInt(fault.substr(at + 1));
      if (!number || *number < 1 || *number > static_cast<int>(simulation.boards.size())) {
        return Failure{ExitCode::Usage, "--simulate-fault " + fault_text +
                                            ": no emulated board number " +
                                            std::string(fault.substr(at + 1))};
      }
      targets = {simulation.boards[static_cast<std::size_t>(*number - 1)]};
      fault = fault.substr(0, at);
    }
    const auto parsed = ParseSimulatedFault(fault);
    if (!parsed)
      return Failure{ExitCode::Usage,
                     "--simulate-fault " + fault_text + ": " + parsed.error().message};
    for (const auto id : targets)
      ApplySimulatedFault(parsed.value(), platform, id, DeviceHolder{kEmulatedHolder, ProcessId()});
  }
  if (!options.simulate_scenario.empty()) {
    Result<Scenario, ScenarioError> scenario = LoadScenario(options.simulate_scenario);
    if (!scenario)
      return Failure{ExitCode::Usage, "--simulate-scenario " + scenario.error().message};
    // The player works on this platform, which sits on the heap, so its address stays the same
    // when simulation is moved out to the caller.
    simulation.player = std::make_unique<ScenarioPlayer>(
        std::move(scenario.value()), platform, DeviceHolder{kEmulatedHolder, ProcessId()});
  }
  return simulation;
}

void WriteSimulationState(const Simulation& simulation) {
  const char* path = std::getenv(kSimulateStateFileVariable);
  if (path == nullptr || !simulation.platform)
    return;
  nlohmann::ordered_json boards = nlohmann::ordered_json::array();
  // Only the boards of --simulate are in this list; without any, the file holds an empty array.
  for (const auto id : simulation.boards) {
    const BoardEmulator& board = simulation.platform->board(id);
    boards.push_back({
        {"path", simulation.platform->path(id)},
        {"firmware", ReportWord(board.kind())},
        {"mode", board.in_test_mode() ? "test" : "work"},
        {"outputs", Hex32(board.outputs())},
        {"upload_unfinished", board.upload_in_progress()},
    });
  }
  std::ofstream(path) << boards.dump(2) << "\n";
}
