/*
 * Declares the window program's options to CLI11 and turns one parse into a CommandLine. Options
 * bind to fields of the result, or to a local word that is translated after the parse. A request
 * for help or the version, or a usage error, sets exit_code and returns early; the texts go only
 * to the two streams passed in, so the caller decides where they appear.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "build_info/build_info.h"
#include "cli/shared_options.h"
#include "history/history_platform.h"
#include "sim/option_texts.h"

CommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err) {
  CommandLine result;
  CLI::App app{"Модуль ТВ7Р45: service and production-test utility for the TV7R45 I/O board",
               "tv7r45"};
  // A word that begins with "/" is a path (--screenshot /tmp/w.png), on Windows too.
  app.allow_windows_style_options(false);
  app.formatter(std::make_shared<FlagHelpFormatter>());
  app.set_version_flag("--version",
                       std::string("tv7r45 ") + kProgramVersion + " (build " + kBuildId + ")");
  std::string firmware;
  CLI::Option* simulate = AddSimulateOption(app, firmware, WindowSimulateHelp(),
                                            "[=" + FirmwareOptionWordList("|") + "]")
                              ->check(CLI::IsMember(FirmwareOptionWords()));
  // A replayed trace and the emulated board both take the place of real devices, so giving both is
  // a usage error.
  AddReplayOptions(app, result.replay)->excludes(simulate);
  AddTraceOptions(app, result.trace);
  app.add_option("--device", result.device,
                 "Identify only the board at this interface path (see tv7r45-cli list); "
                 "without it, the first board found")
      ->option_text("PATH");
  AddHistoryOptions(
      app, result.history, result.no_history,
      {"The test history: a SQLite file (default: " + std::string(DefaultStoreShown()) +
           ") or postgresql://... for a line's server",
       "Keep no record of the self-test runs"});
  app.add_option("--screenshot", result.screenshot,
                 "Render the window to this PNG file once the board has been polled, then exit")
      ->option_text("FILE");
  try {
    // CLI11 reports help and version as exceptions derived from ParseError, so their handlers must
    // stand before the general one; behind it, --help would end with kUsageExitCode.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    result.exit_code = 0;
    return result;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    result.exit_code = 0;
    return result;
  } catch (const CLI::ParseError& e) {
    err << "tv7r45: " << e.what() << "\n\n" << app.help();
    result.exit_code = kUsageExitCode;
    return result;
  }
  // An empty word leaves simulate unset, which callers read as no emulated board.
  if (!firmware.empty())
    result.simulate = FirmwareKindOfOptionWord(firmware);
  return result;
}
