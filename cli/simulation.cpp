#include "cli/simulation.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "base/hex_text.h"
#include "cli/platform.h"
#include "cli/reports.h"
#include "device/version_word.h"
#include "sim/fault_words.h"
#include "sim/harness_fault.h"

namespace {

// The foreign device: a mouse.
constexpr std::uint16_t kDecoyVendorId = 0x046D;
constexpr std::uint16_t kDecoyProductId = 0xC077;
// The emulated boards' ports: "sim-usb-1", "sim-usb-2", ... in the order of --simulate.
constexpr char kEmulatedPortPrefix[] = "sim-usb-";
// What a board held by "another program" names as its holder.
constexpr char kEmulatedHolder[] = "tv7r45";

const std::map<std::string, std::uint8_t, std::less<>> kCommandNames{
    {"identify", CMD_IDENTIFY},         {"get-version", CMD_GET_VERSION},
    {"begin-update", CMD_BEGIN_UPDATE}, {"get-app-version", CMD_GET_APP_VERSION},
    {"port-set", CMD_PORT_SET},         {"port-read", CMD_PORT_READ},
    {"port-clear", CMD_PORT_CLEAR},     {"set-mode", CMD_SET_MODE},
    {"get-state", CMD_GET_STATE},
};

std::optional<int> ToInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Applies one board fault; false when the text is not one.
bool ApplyBoardFault(std::string_view name, std::string_view argument,
                     EmulatedHidPlatform& platform, EmulatedHidPlatform::DeviceId id) {
  const BoardFaultWord* word = FaultWordNamed(kBoardFaultWords, name);
  if (word == nullptr || (!TakesArgument(*word) && !argument.empty()))
    return false;
  BoardEmulator& board = platform.board(id);
  switch (word->kind) {
    case BoardFaultKind::Silent:
      board.set_silent(true);
      break;
    case BoardFaultKind::NoRestart:
      board.set_restart_after_upload(false);
      break;
    case BoardFaultKind::Held:
      platform.set_holder(id, DeviceHolder{kEmulatedHolder, ProcessId()});
      break;
    case BoardFaultKind::Denied:
      platform.set_denied(id, true);
      break;
    case BoardFaultKind::Refuse: {
      const auto named = kCommandNames.find(argument);
      const auto code =
          named != kCommandNames.end() ? std::optional<int>(named->second) : ToInt(argument);
      if (!code || *code < 0 || *code > 0xFF)
        return false;
      board.refuse_command(static_cast<std::uint8_t>(*code));
      break;
    }
    case BoardFaultKind::Unplug: {
      const auto transfers = ToInt(argument);
      if (!transfers || *transfers < 0)
        return false;
      platform.schedule_unplug(id, *transfers);
      break;
    }
    case BoardFaultKind::UpdateVersion: {
      const auto version = ParseVersion(argument);
      if (!version)
        return false;
      board.set_update_version(*version);
      break;
    }
  }
  return true;
}

}  // namespace

CliResult<Simulation> BuildSimulation(const CliOptions& options) {
  Simulation simulation;
  simulation.platform = std::make_unique<EmulatedHidPlatform>();
  EmulatedHidPlatform& platform = *simulation.platform;
  for (const FirmwareKind kind : options.simulate) {
    // Each at a port of its own, as boards in the fixtures of a station.
    const auto id = platform.add_board(kind, false);
    platform.set_port(id, kEmulatedPortPrefix + std::to_string(simulation.boards.size() + 1));
    platform.plug(id);
    simulation.boards.push_back(id);
  }
  platform.add_decoy(kDecoyVendorId, kDecoyProductId);
  platform.set_transfer_delay(std::chrono::milliseconds(options.simulate_delay_ms));

  for (const std::string& fault_text : options.simulate_faults) {
    std::string_view fault = fault_text;
    std::vector<EmulatedHidPlatform::DeviceId> targets = simulation.boards;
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
    // Harness faults (break, short, dead, stuck, cross) have a parser of their own.
    const auto harness = ParseHarnessFault(fault);
    if (harness) {
      for (const auto id : targets)
        ApplyHarnessFault(platform.board(id).harness(), harness.value());
      continue;
    }
    const auto colon = fault.find(':');
    const std::string_view name = fault.substr(0, colon);
    const std::string_view argument =
        colon == std::string_view::npos ? std::string_view{} : fault.substr(colon + 1);
    for (const auto id : targets) {
      if (!ApplyBoardFault(name, argument, platform, id)) {
        const bool harness_kind = FaultWordNamed(kHarnessFaultWords, name) != nullptr;
        return Failure{ExitCode::Usage,
                       "--simulate-fault " + fault_text + ": " +
                           (harness_kind ? harness.error().message
                                         : "not a fault the emulated board knows (see --help)")};
      }
    }
  }
  return simulation;
}

void WriteSimulationState(const Simulation& simulation) {
  const char* path = std::getenv(kSimulateStateFileVariable);
  if (path == nullptr || !simulation.platform)
    return;
  nlohmann::ordered_json boards = nlohmann::ordered_json::array();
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
