/*
 * Turns the text of one fault into a value and later switches that fault on for an emulated
 * device. Parsing tries the harness words first and the board's own table second, so the result is
 * a variant holding one of the two kinds. Applying it dispatches on that variant: a harness fault
 * goes to the board's loop-back harness, the others to the board emulator or, where the USB link
 * or access to the device is concerned, to the platform.
 */
#include "sim/board_fault.h"

#include <charconv>
#include <map>

#include "device/version_word.h"

namespace {

const std::map<std::string, std::uint8_t, std::less<>> kCommandNames{
    {"identify", CMD_IDENTIFY},         {"get-version", CMD_GET_VERSION},
    {"begin-update", CMD_BEGIN_UPDATE}, {"get-app-version", CMD_GET_APP_VERSION},
    {"port-set", CMD_PORT_SET},         {"port-read", CMD_PORT_READ},
    {"port-clear", CMD_PORT_CLEAR},     {"set-mode", CMD_SET_MODE},
    {"get-state", CMD_GET_STATE},
};

constexpr int kLargestCommand = 0xFF;

// The whole text must be a decimal number that fits an int: "12" gives 12, while "12x", "0x12",
// "+5" and an empty text give nothing. Negative numbers pass, so callers check the range.
std::optional<int> ToInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// The board's own fault, or nothing when the text is not one.
std::optional<BoardFault> ParseBoardFault(std::string_view name, std::string_view argument) {
  const BoardFaultWord* word = FaultWordNamed(kBoardFaultWords, name);
  // Equality here means a missing argument or a surplus one. A colon with nothing after it counts
  // as no argument.
  if (word == nullptr || TakesArgument(*word) == argument.empty())
    return std::nullopt;
  BoardFault fault{.kind = word->kind};
  switch (word->kind) {
    case BoardFaultKind::Refuse: {
      const auto named = kCommandNames.find(argument);
      const auto code =
          named != kCommandNames.end() ? std::optional<int>(named->second) : ToInt(argument);
      // Checked before the narrowing cast, which would turn 256 into command 0.
      if (!code || *code < 0 || *code > kLargestCommand)
        return std::nullopt;
      fault.command = static_cast<std::uint8_t>(*code);
      break;
    }
    case BoardFaultKind::Unplug: {
      const auto transfers = ToInt(argument);
      // Zero is accepted and unplugs the device as soon as the fault is applied.
      if (!transfers || *transfers < 0)
        return std::nullopt;
      fault.transfers = *transfers;
      break;
    }
    case BoardFaultKind::UpdateVersion: {
      const auto version = ParseVersion(argument);
      if (!version)
        return std::nullopt;
      fault.version = *version;
      break;
    }
    default:
      break;
  }
  return fault;
}

}  // namespace

Result<SimulatedFault, SimulatedFaultError> ParseSimulatedFault(std::string_view text) {
  // Harness faults (break, short, dead, stuck, cross) have a parser of their own.
  const auto harness = ParseHarnessFault(text);
  if (harness)
    return SimulatedFault{harness.value()};
  const auto colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::string_view argument =
      colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  // The name is a harness word, so the harness parser's own message is passed on instead of the
  // general one below.
  if (FaultWordNamed(kHarnessFaultWords, name) != nullptr)
    return SimulatedFaultError{harness.error().message};
  if (const auto board = ParseBoardFault(name, argument))
    return SimulatedFault{*board};
  return SimulatedFaultError{"not a fault the emulated board knows (see --help)"};
}

void ApplySimulatedFault(const SimulatedFault& fault, EmulatedHidPlatform& platform,
                         EmulatedHidPlatform::DeviceId id, const DeviceHolder& holder) {
  if (const auto* harness = std::get_if<HarnessFault>(&fault)) {
    ApplyHarnessFault(platform.board(id).harness(), *harness);
    return;
  }
  const BoardFault& own = std::get<BoardFault>(fault);
  // Looked up for the platform's faults too, so id must name a board whatever the fault.
  BoardEmulator& board = platform.board(id);
  switch (own.kind) {
    case BoardFaultKind::Silent:
      board.set_silent(true);
      break;
    case BoardFaultKind::NoRestart:
      board.set_restart_after_upload(false);
      break;
    case BoardFaultKind::Held:
      platform.set_holder(id, holder);
      break;
    case BoardFaultKind::Denied:
      platform.set_denied(id, true);
      break;
    case BoardFaultKind::Refuse:
      board.refuse_command(own.command);
      break;
    case BoardFaultKind::Unplug:
      platform.schedule_unplug(id, own.transfers);
      break;
    case BoardFaultKind::UpdateVersion:
      board.set_update_version(own.version);
      break;
  }
}
