#include "cli/station_command.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/host_name.h"
#include "base/json_text.h"
#include "base/sha256.h"
#include "cli/history_recording.h"
#include "cli/service_notice.h"
#include "cli/station.h"
#include "cli/station_hook.h"
#include "cli/station_lookup.h"
#include "cli/station_records.h"
#include "cli/station_terminal.h"
#include "cli/stop_request.h"
#include "device/version_word.h"
#include "history/history_writer.h"

namespace {

// Device events are waited for in slices, so that a stop is heard at once.
constexpr std::chrono::milliseconds kWatchSlice{100};
// Without an event the boards are looked at again this often (an event may come while the
// boards are being listed).
constexpr std::chrono::milliseconds kRecheckPeriod{1000};
// How often the spool's records are counted for the screen, off every slot's and the screen's
// way.
constexpr std::chrono::seconds kSpoolCountPeriod{2};

using Json = StationEvents::Json;

std::string Lowercase(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The image to flash and the version a board must run, as the options say; a usage failure for
// an image that cannot be read or whose SHA-256 the allow list does not hold, or for a version
// that the carried image cannot give.
CliResult<> ChooseStationImage(const CliOptions& options, std::vector<std::uint8_t>& file_bytes,
                               StationSettings& settings) {
  const CliResult<ImageChoice> chosen =
      ChooseImage(options.image, options.expect_version, file_bytes);
  if (!chosen)
    return chosen.error();
  settings.image = chosen.value().image;
  settings.expected_version = chosen.value().expected_version;
  // The carried image gives boards in their bootloader its own version and no other: a station
  // that expects another would flash every such board only to call it failed.
  if (options.image.empty() && !options.expect_version.empty()) {
    std::vector<std::uint8_t> unused;
    const CliResult<ImageChoice> carried = ChooseImage({}, {}, unused);
    if (carried && carried.value().expected_version != settings.expected_version) {
      return Failure{ExitCode::Usage, "--expect-version " + options.expect_version +
                                          ": the carried image gives " +
                                          PlainVersionText(carried.value().expected_version) +
                                          " to a board in its bootloader; give the image of " +
                                          options.expect_version + " with --image FILE"};
    }
  }
  if (!options.allow_images.empty()) {
    const std::string sha = Sha256Hex(settings.image);
    const bool allowed = std::ranges::any_of(
        options.allow_images, [&](const std::string& hash) { return Lowercase(hash) == sha; });
    if (!allowed)
      return Failure{ExitCode::Usage, "the image's SHA-256 " + sha + " is not on --allow-image"};
  }
  return {};
}

// The scanned ids that wait for a board, on the screen.
void ShowWaitingIds(StationShared& shared) {
  std::vector<std::string> shown;
  for (const ScannedId& id : shared.ids.waiting())
    shown.push_back(WaitingIdText(id));
  shared.output.set_waiting_ids(std::move(shown));
}

// Tells of a scan: its event (and plain line), and the table's notice.
void TellScan(StationShared& shared, const ScannedId& id, const std::string& event,
              const Json& fields, const std::string& said) {
  shared.output.event(id.slot, id.id, event, fields, said);
  shared.output.notice(said);
}

// What the station does between its slots' work: ids that waited too long dropped, the waiting
// ids shown, the table fitted to a terminal that changed its size.
void StationTick(StationShared& shared) {
  const auto expiry = std::chrono::duration_cast<std::chrono::seconds>(shared.ids.expiry()).count();
  for (const ScannedId& dropped : shared.ids.expire()) {
    TellScan(shared, dropped, "scan_expired", {{"after_s", expiry}},
             shared.output.text(ScreenWord::IdExpired,
                                {WaitingIdText(dropped), std::to_string(expiry)}));
  }
  ShowWaitingIds(shared);
  if (TakeResizeRequest())
    shared.output.fit_terminal();
}

// Counts the spool's records for the screen every kSpoolCountPeriod until stopped: a read of
// the spool's own file, on a thread of its own, so that neither a slot nor the screen waits for
// it.
std::jthread CountSpool(const CliOptions& options, StationOutput& output) {
  return std::jthread([&options, &output](const std::stop_token& stop) {
    HistoryWriter counter(true, options.history);
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      output.set_spooled(counter.waiting());
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, kSpoolCountPeriod, [] { return false; });
    }
  });
}

}  // namespace

void TakeScan(const TypedLine& line, StationShared& shared) {
  shared.output.set_scan_line("");
  const auto refuse = [&](const std::string& why) {
    const std::string said = shared.output.text(ScreenWord::ScanRefused, {why});
    shared.output.event("", "", "scan_refused", {{"error", why}}, said);
    shared.output.notice(said);
  };
  if (line.too_long) {
    refuse("the line is longer than " + std::to_string(kScanLineMaxBytes) + " bytes");
    return;
  }
  std::set<std::string> slots;
  for (const SlotRow& row : shared.output.rows())
    slots.insert(row.slot);
  CliResult<ScannedId> scanned = ReadScannedLine(line.text, slots);
  if (!scanned) {
    refuse(scanned.error().message);
    return;
  }
  const ScannedId& scan = scanned.value();
  if (scan.kind == ScanKind::Clear) {
    for (const ScannedId& dropped : shared.ids.clear(scan)) {
      TellScan(shared, dropped, "scan_cleared", Json::object(),
               shared.output.text(ScreenWord::IdCleared, {WaitingIdText(dropped)}));
    }
  } else if (CliResult<> added = shared.ids.add(scan); !added) {
    refuse(added.error().message);
    return;
  } else {
    shared.output.event(scan.slot, scan.id, "scanned", Json::object(),
                        shared.output.text(ScreenWord::Scanned, {WaitingIdText(scan)}));
  }
  ShowWaitingIds(shared);
}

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
    StationTick(shared);
  }
  service.stopping();
  // The slots see the stop too, leave their boards safe and keep their records; then each says
  // it stopped, for a reader that would take silence for a quiet line.
  slots.clear();
  for (const SlotRow& row : shared.output.rows()) {
    shared.output.event(row.slot, row.dut_id, "stopped", Json::object(),
                        shared.output.text(ScreenWord::Stopped));
  }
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
  const ScreenLanguage language =
      ValueOf(kScreenLanguageWords, options.language).value_or(ScreenLanguage::Russian);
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
  if (CliResult<> distinct = CheckNamedSlots(named); !distinct)
    return Fail(console, distinct.error());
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

  std::vector<std::string> hook_command;
  if (!options.hook.empty()) {
    CliResult<std::vector<std::string>> split = SplitHookCommand(options.hook);
    if (!split)
      return Fail(console, split.error());
    hook_command = std::move(split.value());
  }
  // The table goes where the human lines go: standard error while the events take standard
  // output.
  std::FILE* screen_stream = options.events == "-" ? stderr : stdout;
  const std::optional<int> width = TableTerminalWidth(screen_stream);
  ScreenSettings screen{.table = width ? screen_stream : nullptr,
                        .width = width.value_or(0),
                        .language = language,
                        .station = settings.station,
                        .operator_name = settings.operator_name.value_or(""),
                        .ids_expected = settings.ids != DutIdSource::None,
                        .scanning = settings.ids == DutIdSource::Scan};
  SlotPresence presence(named);
  ScannedIds ids(std::chrono::seconds(options.scan_expiry_s));
  StationOutput output(console, *event_log, screen);
  for (const NamedSlot& slot : named)
    output.add_slot(slot.name);
  // The records go on after the slots end: the writer is the last to go, and waits for none.
  StationRecords records(!options.no_history, options.history, simulated, console);
  RecordKeeper keeper{.run = [&](TestReport report) { records.keep_run(report); },
                      .flash =
                          [&](const FlashReport& report, const FlashSettings& flashed,
                              std::chrono::system_clock::time_point started) {
                            records.keep_flash(report, flashed, started);
                          }};
  StationShared shared(settings, output, presence, ids,
                       HistoryLookup(!options.no_history, options.history), std::move(keeper));
  std::optional<VerdictHook> hook;
  if (!hook_command.empty()) {
    hook.emplace(
        std::move(hook_command), std::chrono::seconds(options.hook_timeout_s),
        [&](const std::string& slot, const std::string& dut_id, const std::string& why) {
          output.event(slot, dut_id, "hook_failed", {{"error", why}}, "hook failed: " + why);
        });
    shared.on_verdict(
        [&](const std::string& slot, const std::string& dut_id, const StationEvents::Json& record) {
          hook->run(slot, dut_id, JsonText(record) + "\n");
        });
  }
  InstallStationSignals();
  {
    std::optional<std::jthread> spool_count;
    if (!options.no_history)
      spool_count = CountSpool(options, output);
    std::optional<ScannerInput> scanner;
    if (settings.ids == DutIdSource::Scan) {
      scanner.emplace([&](const TypedLine& line) { TakeScan(line, shared); },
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
