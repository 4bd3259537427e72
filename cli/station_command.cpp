#include "cli/station_command.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "base/sha256.h"
#include "cli/history_recording.h"
#include "cli/service_notice.h"
#include "cli/station.h"
#include "cli/station_terminal.h"
#include "cli/stop_request.h"

namespace {

// Device events are waited for in slices, so that a stop is heard at once.
constexpr std::chrono::milliseconds kWatchSlice{100};
// Without an event the boards are looked at again this often (an event may come while the
// boards are being listed).
constexpr std::chrono::milliseconds kRecheckPeriod{1000};

std::string Lowercase(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The image to flash and the version a board must run, as the options say; a usage failure for
// an image that cannot be read or whose SHA-256 the allow list does not hold.
CliResult<> ChooseStationImage(const CliOptions& options, std::vector<std::uint8_t>& file_bytes,
                               StationSettings& settings) {
  const CliResult<ImageChoice> chosen =
      ChooseImage(options.image, options.expect_version, file_bytes);
  if (!chosen)
    return chosen.error();
  settings.image = chosen.value().image;
  settings.expected_version = chosen.value().expected_version;
  if (!options.allow_images.empty()) {
    const std::string sha = Sha256Hex(settings.image);
    const bool allowed = std::ranges::any_of(
        options.allow_images, [&](const std::string& hash) { return Lowercase(hash) == sha; });
    if (!allowed)
      return Failure{ExitCode::Usage, "the image's SHA-256 " + sha + " is not on --allow-image"};
  }
  return {};
}

}  // namespace

bool SlotShowsVerdict(const StationOutput& output, const std::vector<NamedSlot>& named,
                      const std::string& port, const std::string& serial) {
  std::string slot = port;
  for (const NamedSlot& name : named) {
    if (name.port == port)
      slot = name.name;
  }
  for (const SlotRow& row : output.rows()) {
    if (row.slot != slot || row.serial != serial)
      continue;
    switch (row.phase) {
      case SlotPhase::Passed:
      case SlotPhase::Failed:
      case SlotPhase::WrongFirmware:
      case SlotPhase::NotFlashed:
      case SlotPhase::RemovedMidRun:
      case SlotPhase::Lost:
      case SlotPhase::Fault:
        return true;
      default:
        return false;
    }
  }
  return false;
}

void RunStation(StationShared& shared, DeviceEventSource& events) {
  std::vector<std::jthread> slots;
  const auto look = [&] {
    for (const std::string& slot : shared.presence.update(PresentBoards()))
      slots.emplace_back([&shared, slot] { RunSlot(slot, shared); });
  };
  look();
  // A service manager hears that the station watches now, and that it still does.
  ServiceNotice service;
  service.ready();
  auto next_look = std::chrono::steady_clock::now() + kRecheckPeriod;
  while (!StopRequested()) {
    service.alive();
    const bool changed = events.wait(kWatchSlice).has_value();
    if (changed || std::chrono::steady_clock::now() >= next_look) {
      look();
      next_look = std::chrono::steady_clock::now() + kRecheckPeriod;
    }
  }
  service.stopping();
  // The slots see the stop too, leave their boards safe and keep their records.
}

int RunStationCommand(const CliOptions& options, Console& console, DeviceEventSource& events,
                      bool simulated, ScenarioPlayer* scenario) {
  StationSettings settings;
  settings.station = options.station.value_or(StationName());
  settings.operator_name = options.operator_name;
  settings.settle = std::chrono::milliseconds(options.settle_ms);
  settings.flash_timeout = std::chrono::seconds(options.timeout_s);
  settings.wear_after = options.wear_after;
  settings.ids = options.station_ids == "scan"     ? DutIdSource::Scan
                 : options.station_ids == "serial" ? DutIdSource::Serial
                                                   : DutIdSource::None;
  std::vector<std::uint8_t> file_bytes;
  if (CliResult<> chosen = ChooseStationImage(options, file_bytes, settings); !chosen)
    return Fail(console, chosen.error());
  std::vector<NamedSlot> named;
  for (const std::string& text : options.slots) {
    CliResult<NamedSlot> slot = ReadNamedSlot(text);
    if (!slot)
      return Fail(console, slot.error());
    named.push_back(std::move(slot.value()));
  }
  if (options.check_config) {
    if (CliResult<> said = console.data(options.effective_settings); !said)
      return Fail(console, said.error());
    return ToInt(ExitCode::Success);
  }
  std::unique_ptr<StationEvents> event_log = std::make_unique<StationEvents>();
  if (!options.events.empty()) {
    auto opened = StationEvents::Open(options.events, console);
    if (!opened)
      return Fail(console, opened.error());
    event_log = std::move(opened.value());
  }

  HistoryRecorder history(!options.no_history, options.history, simulated, console);
  // The table goes where the human lines go: standard error while the events take standard
  // output.
  std::FILE* screen_stream = options.events == "-" ? stderr : stdout;
  const std::optional<int> width = TableTerminalWidth(screen_stream);
  ScreenSettings screen{
      .header = "tv7r45-cli station " + settings.station +
                (settings.operator_name ? "  operator " + *settings.operator_name : ""),
      .table = width ? screen_stream : nullptr,
      .width = width.value_or(0),
      .scanning = settings.ids == DutIdSource::Scan};
  SlotPresence presence(named);
  ScannedIds ids;
  StationOutput output(console, *event_log, screen);
  for (const NamedSlot& slot : named)
    output.add_slot(slot.name);
  RecordKeeper keeper{
      .run = [&](const TestReport& report) { history.record_runs(std::span(&report, 1)); },
      .flash =
          [&](const FlashReport& report, const FlashSettings& flashed,
              std::chrono::system_clock::time_point started) {
            history.record_flash(report, flashed, started);
          }};
  StationShared shared(
      settings, output, presence, ids, [&](const std::string& id) { return history.unit_runs(id); },
      std::move(keeper));
  {
    std::optional<ScannerInput> scanner;
    if (settings.ids == DutIdSource::Scan) {
      scanner.emplace(
          [&](const std::string& line) {
            std::set<std::string> slots;
            for (const SlotRow& row : output.rows())
              slots.insert(row.slot);
            CliResult<ScannedId> scanned = ReadScannedLine(line, slots);
            output.set_scan_line("");
            if (!scanned) {
              output.event("", "", "scan_refused", {{"error", scanned.error().message}},
                           scanned.error().message);
              return;
            }
            output.event(scanned.value().slot, scanned.value().id, "scanned", {},
                         "scanned " + scanned.value().id);
            ids.add(std::move(scanned.value()));
          },
          [&](const std::string& typing) { output.set_scan_line(typing); });
    }
    if (scenario != nullptr) {
      scenario->start(
          [&](const std::string& port, const std::string& serial) {
            return SlotShowsVerdict(output, named, port, serial);
          },
          [] { RequestStop(); });
    }
    RunStation(shared, events);
    // No unit of the shift may ask the output after it is gone.
    if (scenario != nullptr)
      scenario->stop();
  }
  // Events that no longer reached their reader stopped the station: not what was asked.
  if (const std::optional<Failure> lost = event_log->lost())
    return Fail(console, {lost->code, lost->message + "; the station stopped"});
  // Stopped by the operator (or the system): the program did what it was asked.
  return ToInt(ExitCode::Success);
}
