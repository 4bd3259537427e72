// tv7r45-cli: the board logic of the window for scripts and the production line. No display,
// no Qt: it binds the HID platform layer (the system's, or emulated boards), waits on device
// events itself, runs one subcommand and ends with an exit code that scripts can rely on.
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "cli/board_traffic.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/platform.h"
#include "cli/simulation.h"
#include "cli/stop_request.h"
#include "device/system_devices.h"
#include "sim/emulated_event_source.h"

namespace {

// A source that never reports anything: where the system's cannot be had, the program still
// works; it only waits out its timeouts instead of hearing devices come and go.
class NoEvents final : public DeviceEventSource {
 public:
  std::optional<TDeviceOperation> wait(std::chrono::milliseconds timeout) override {
    std::this_thread::sleep_for(timeout);
    return std::nullopt;
  }
};

// What the trace and the replay say as the program runs: on standard error, each line its own.
void SayTraffic(const std::string& text) {
  std::string lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines += "tv7r45-cli: " + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  (void)WriteStream(stderr, lines);
}

}  // namespace

int main(int argc, char* argv[]) {
  PrepareConsole();
  const CliResult<std::vector<std::string>> arguments = ProgramArguments(argc, argv);
  if (!arguments) {
    (void)WriteStream(stderr, "tv7r45-cli: " + arguments.error().message + "\n");
    return ToInt(arguments.error().code);
  }
  std::vector<const char*> argument_texts;
  for (const std::string& argument : arguments.value())
    argument_texts.push_back(argument.c_str());
  std::ostringstream help, refusal;
  const CliOptions options = ParseCliOptions(static_cast<int>(argument_texts.size()),
                                             argument_texts.data(), help, refusal);
  (void)WriteStream(stdout, help.str());
  (void)WriteStream(stderr, refusal.str());
  if (options.exit_code)
    return *options.exit_code;
  InstallStopHandlers();
  Console console(DocumentOnStandardOutput(options));

  // Declared before the event source, which listens to the emulated platform until it goes.
  Simulation simulation;
  std::unique_ptr<HidPlatform> hid;
  std::unique_ptr<ReplayHidPlatform> replay;
  std::unique_ptr<DeviceEventSource> events;
  if (!options.replay.file.empty()) {
    auto started = StartReplay(options.replay, SayTraffic);
    if (!started)
      return Fail(console, Failure{ExitCode::Usage, started.error()});
    replay = std::move(started.value());
    // The trace's boards stay present: their arrivals and removals are not replayed.
    events = std::make_unique<NoEvents>();
  } else if (Simulated(options)) {
    CliResult<Simulation> built = BuildSimulation(options);
    if (!built)
      return Fail(console, built.error());
    simulation = std::move(built.value());
    events = std::make_unique<EmulatedEventSource>(*simulation.platform);
  } else {
    // The command line says itself why a node cannot be opened, with its own exit code.
    hid = MakeSystemHidPlatform(false);
    events = MakeSystemEventSource();
    if (!events)
      events = std::make_unique<NoEvents>();
  }
  HidPlatform& platform = replay ? *replay : simulation.platform ? *simulation.platform : *hid;
  std::unique_ptr<TracedHidPlatform> traced;
  if (!options.trace.file.empty()) {
    auto started =
        StartTrace(platform, options.trace, options.replay.file, "tv7r45-cli", SayTraffic);
    if (!started)
      return Fail(console, Failure{ExitCode::Usage, started.error()});
    traced = std::move(started.value());
  }
  const ScopedHidBinding binding{traced ? *traced : platform};
  const bool emulated = Simulated(options) || replay;
  const int exit_code = RunCommand(options, console, *events, emulated, simulation.player.get());
  WriteSimulationState(simulation);
  if (replay) {
    if (const std::string note = ReplayEndNote(*replay, options.replay.mode); !note.empty())
      SayTraffic(note);
  }
  return exit_code;
}
