/*
 * Registers options on a CLI11 app and ties each to a variable of the caller. Nothing is read
 * here: CLI11 fills the variables later, as it parses, so they must still exist then. A value that
 * breaks a check or a dependency declared here is refused by the parse itself. The help formatter
 * hides again the default value that a flag's declaration has to carry in its name.
 */
#include "cli/shared_options.h"

#include <limits>
#include <map>

#include "device/firmware_kind.h"
#include "sim/option_texts.h"

std::string FlagHelpFormatter::make_option_name(const CLI::Option* option, bool positional) const {
  std::string name = CLI::Formatter::make_option_name(option, positional);
  // For "--simulate{app}" the opening brace is at 10 and the closing one at 14, so 14 - 10 + 1 = 5
  // characters go.
  if (const std::size_t open = name.find('{'); open != std::string::npos)
    name.erase(open, name.find('}', open) - open + 1);
  return name;
}

CLI::Option* AddSimulateOption(CLI::App& app, std::string& kinds, const std::string& help,
                               const std::string& value_text) {
  // The braces give the flag its value when it has none.
  return app
      .add_flag("--simulate{" + std::string(OptionWord(FirmwareKind::MarkedApplication)) + "}",
                kinds, help)
      ->option_text(value_text);
}

void AddHistoryOptions(CLI::App& app, std::string& location, bool& no_history,
                       const HistoryOptionTexts& help) {
  app.add_option("--history", location, help.history)->option_text("URI");
  app.add_flag("--no-history", no_history, help.no_history);
}

void AddTraceOptions(CLI::App& app, TraceOptions& trace) {
  app.add_option("--trace", trace.file,
                 "Record every transfer with the boards to FILE (pcapng, USB as Wireshark reads "
                 "it); made new or emptied, never through a link")
      ->option_text("FILE");
  // The upper bound is the largest 64-bit value, so in effect the range only sets a floor.
  app.add_option("--trace-max-bytes", trace.max_bytes,
                 "Stop tracing (and say so) before the trace grows past N bytes (default " +
                     std::to_string(kDefaultTraceMaxBytes) + ")")
      ->check(CLI::Range(kLeastTraceMaxBytes, std::numeric_limits<std::uint64_t>::max()))
      ->option_text("N");
}

CLI::Option* AddReplayOptions(CLI::App& app, ReplayOptions& replay) {
  CLI::Option* file =
      app.add_option("--simulate-replay", replay.file,
                     "Boards that answer from a trace: ours (--trace) or a Wireshark capture "
                     "(usbmon or USBPcap)")
          ->option_text("FILE");
  std::map<std::string, ReplayMode> modes;
  for (const EnumWord<ReplayMode>& row : kReplayModeWords)
    modes.emplace(row.word, row.value);
  // The transformer turns the word into its ReplayMode and refuses words outside the table;
  // needs(file) makes a mode without a replay file a parse error.
  app.add_option("--simulate-replay-mode", replay.mode,
                 "strict (default): each request must be the trace's next, byte for byte; "
                 "by-command: each command answered as the trace answered it")
      ->transform(CLI::CheckedTransformer(modes))
      ->needs(file)
      ->option_text(JoinedWords(WordList(kReplayModeWords), "|", "|"));
  return file;
}
