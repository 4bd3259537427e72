/*
 * Builds the whole option tree, parses the arguments into one CliOptions and refuses combinations
 * that the tree cannot express. The options are bound to fields of that object, or to local texts
 * that are converted once the parse is over. The helpers before ParseCliOptions supply shared
 * options, checks and messages; their checks throw CLI11 errors, which end in the same handler as
 * the parser's own. Help, version, the completion script and errors set exit_code and return
 * early; otherwise the parsed subcommand becomes the command.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

#include "base/text_checks.h"
#include "build_info/build_info.h"
#include "cli/bash_completion.h"
#include "cli/exit_codes.h"
#include "cli/flash.h"
#include "cli/shared_options.h"
#include "cli/station_config.h"
#include "cli/station_screen.h"
#include "history/history_store.h"
#include "report/summary_format.h"
#include "sim/option_texts.h"

namespace {

constexpr int kMaxSettleMs = 60'000;
constexpr int kMaxSimulateDelayMs = 1'000;
// CLI::Range takes both ends, so outputs 1 and 26 pass, while 0 and 27 are refused.
constexpr int kFirstOutput = 1;
constexpr int kLastOutput = 26;
constexpr int kStepCount = 23;
constexpr int kShortestRefresh = 2;
constexpr int kLongestRefresh = 3600;

constexpr char kProgramOptionsGroup[] = "Options of every subcommand";
constexpr char kBashCompletionWord[] = "--bash-completion";

// Choices as an option's text shows them: "pass|fail|aborted".
std::string ChoiceText(const std::vector<std::string>& words) {
  return JoinedWords(words, "|", "|");
}

// What --result takes: how a run ended, or how a flash did.
std::vector<std::string> ResultWords() {
  // The run words come first, then the flash words not yet there, so a word that both tables hold,
  // such as aborted, is offered once.
  std::vector<std::string> words = WordList(kRunResultWords);
  for (const std::string& word : WordList(kFlashResultWords)) {
    if (std::find(words.begin(), words.end(), word) == words.end())
      words.push_back(word);
  }
  return words;
}

// What --by takes: every grouping but the whole, which is what leaving it out gives.
std::vector<std::string> GroupingWords() {
  std::vector<std::string> words;
  for (const EnumWord<SummaryGrouping>& row : kSummaryGroupingWords) {
    if (row.value != SummaryGrouping::All)
      words.emplace_back(row.word);
  }
  return words;
}

// The programs' help (a flag's name without its default value), and a subcommand's help lists
// the options of the whole program too, as they are taken after its name.
class HelpFormatter final : public FlagHelpFormatter {
 public:
  // Climbs to the program through any number of levels: from history summary it takes two steps.
  // The program's own help lists these options already, so it gets the plain footer.
  std::string make_footer(const CLI::App* app) const override {
    const CLI::App* root = app;
    while (root->get_parent() != nullptr)
      root = root->get_parent();
    if (root == app)
      return CLI::Formatter::make_footer(app);
    const std::vector<const CLI::Option*> options =
        root->get_options([root](const CLI::Option* option) {
          // A subcommand has its own --help, and --version belongs to the program alone, so both
          // are left out of the added group.
          return option != root->get_help_ptr() && option != root->get_version_ptr();
        });
    // The group's own leading blank line would double the one before the footer.
    return make_group(kProgramOptionsGroup, false, options).substr(1) + "\n" +
           CLI::Formatter::make_footer(app);
  }
};

// A whole number of at least `least`. CLI11's open-ended checks name their far bound as the
// largest double, 309 digits long.
CLI::Validator AtLeast(long long least) {
  // The check sees the text before it is converted; an empty answer means accepted. With a least
  // of 1, "0" gives "must be at least 1, not 0" and "-5" is refused likewise. "12x" stops before
  // the end and a number too large for long long sets error, so both pass on to the conversion.
  return CLI::Validator(
      [least](const std::string& input) -> std::string {
        long long value = 0;
        const char* end = input.data() + input.size();
        const auto [stop, error] = std::from_chars(input.data(), end, value);
        // What is no number is left for the conversion to refuse.
        if (error != std::errc() || stop != end || value >= least)
          return {};
        return "must be at least " + std::to_string(least) + ", not " + input;
      },
      "at least " + std::to_string(least));
}

// The subcommands by name, for a message that lists them.
std::string SubcommandNames(const CLI::App& app) {
  std::string names;
  // With an empty filter get_subcommands gives the subcommands declared, in contrast to the call
  // without arguments in ParseErrorText, which gives those parsed.
  for (const CLI::App* sub : app.get_subcommands({}))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

// What a parse error says. A word where a subcommand should be is named as such: CLI11 would
// only say that a subcommand is required.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& error) {
  // remaining() holds the words that the parser could not place. Only a missing subcommand with
  // such a word left over is reworded: "tv7r45-cli tset" becomes "unknown subcommand 'tset'" with
  // the list of names, and a first word with a dash becomes an unknown option. Any other error,
  // the ones thrown in this file included, keeps its own text.
  const std::vector<std::string> left = app.remaining();
  if (!app.get_subcommands().empty() || left.empty() || error.get_name() != "RequiredError")
    return error.what();
  if (left.front().starts_with('-'))
    return "unknown option " + left.front();
  return "unknown subcommand '" + left.front() + "' (one of " + SubcommandNames(app) + ")";
}

std::vector<FirmwareKind> ParseKinds(const std::string& list) {
  std::vector<FirmwareKind> kinds;
  std::stringstream in(list);
  // Order and repeats are kept, so one kind named twice gives two entries. A comma at the very end
  // adds no name, as getline has nothing left to read after it.
  for (std::string name; std::getline(in, name, ',');) {
    const std::optional<FirmwareKind> kind = FirmwareKindOfOptionWord(name);
    if (!kind) {
      // The two-part constructor puts the option before the message: "--simulate: unknown board
      // kind ...". ValidationError is a ParseError, so ParseCliOptions reports it and exits with
      // the usage code.
      throw CLI::ValidationError(
          "--simulate", "unknown board kind '" + name + "' (" + FirmwareOptionWordList(", ") + ")");
    }
    kinds.push_back(*kind);
  }
  if (kinds.empty())
    throw CLI::ValidationError("--simulate", "names no board kind");
  return kinds;
}

// The word of --dut-id-from that takes each board's id from its USB serial number.
constexpr char kIdFromSerial[] = "serial";

// --dut-id and --dut-id-from, as test and flash take them.
void AddDutIdOptions(CLI::App& command, std::vector<std::string>& values, std::string& from) {
  // test and flash bind the same two variables; as just one subcommand of the program can be
  // given, they never mix. allow_extra_args(false) holds each --dut-id to one value: an option
  // bound to a vector would otherwise go on taking the words that follow. excludes refuses the two
  // sources of ids together.
  CLI::Option* ids =
      command
          .add_option("--dut-id", values,
                      "The unit's id, written into the reports and the history: one ID for a "
                      "single board, or PATH=ID for each board (repeatable; PATH as `list` "
                      "shows it)")
          ->allow_extra_args(false)
          ->option_text("ID|PATH=ID");
  command.add_option("--dut-id-from", from, "Take each board's id from its USB serial number")
      ->check(CLI::IsMember({kIdFromSerial}))
      ->excludes(ids)
      ->option_text("serial");
}

// Converts the raw texts after the parse. The given order is kept, and the first value that cannot
// be read ends the parse with its message. Without either option the choice is empty and
// from_serial is false, which is also what other subcommands get.
DutIdChoice ReadDutIds(const std::vector<std::string>& values, const std::string& from) {
  DutIdChoice choice;
  choice.from_serial = from == kIdFromSerial;
  for (const std::string& value : values) {
    CliResult<DutIdArgument> argument = ReadDutIdArgument(value);
    if (!argument)
      throw CLI::ValidationError(argument.error().message);
    choice.given.push_back(std::move(argument.value()));
  }
  return choice;
}

// The unit history --dut-id asks for: a text that could be stored (its length aside: an id too
// long to be stored again may still be in an older store).
void CheckDutIdFilter(const std::string& id) {
  if (const auto problem = TextProblem(id, std::numeric_limits<std::size_t>::max()))
    throw CLI::ValidationError("--dut-id: " + *problem);
}

// --station and --operator, as every subcommand that makes runs or flashes takes them.
void AddOriginOptions(CLI::App& command, CliOptions& o) {
  command
      .add_option("--station", o.station,
                  "The station's name in the records and reports (default: the host name)")
      ->option_text("NAME");
  command.add_option("--operator", o.operator_name, "Who runs the station, for the same")
      ->option_text("NAME");
}

// A name of --station or --operator goes into every record and report: it must be one that they
// can hold, as a unit's id must.
void CheckOriginName(std::string_view option, const std::optional<std::string>& name) {
  if (!name)
    return;
  if (const auto problem = DutIdProblem(*name))
    throw CLI::ValidationError(std::string(option) + ": " + *problem);
}

// A store location that cannot name a store is refused before anything runs: a test would
// otherwise run for a record that has nowhere to go, not even the spool.
void CheckHistoryLocation(const CliOptions& o) {
  // With --no-history the location is not even looked at, so a bad one does no harm there.
  if (o.no_history)
    return;
  // Only a location that cannot be understood is refused. Other kinds of failure pass here.
  if (auto location = ParseHistoryLocation(o.history);
      !location && location.error().kind == HistoryErrorKind::BadLocation)
    throw CLI::ValidationError(location.error().message);
}

// history's options that choose records to list: the summary counts every run of its window,
// and would leave them unheeded.
void RefuseListingOptions(const CLI::App& history) {
  // Options fall through from summary to history, so "history summary --limit 5" parses and would
  // be silently ignored without this check. --since and --csv are not in the list because both
  // commands write them to the same fields. count throws for a name that history does not declare,
  // so a name added here must be one of its options.
  for (const char* name : {"--dut-id", "--result", "--limit", "--junit", "--id", "--flashes",
                           "--no-simulated", "--partial"}) {
    if (history.count(name) > 0)
      throw CLI::ValidationError(std::string(name) +
                                 " chooses records of a listing: history summary counts every run "
                                 "of its window (see tv7r45-cli history summary --help)");
  }
}

// The station's config file: --config FILE, else the default one where it is. Its settings go
// to the options the command line left unset; with --check-config, what the station would run
// with is kept for it to say.
void ApplyConfig(const std::string& given, CLI::App& program, CLI::App& station, CliOptions& o) {
  // Must run after the parse, as only then is it known which options the command line left unset.
  // A path given by the user is passed on without a look at whether it exists, so a missing file
  // is not quietly skipped; the default is used only when it is there, and an error while looking
  // counts as not there.
  std::string path = given;
  if (path.empty() && *kDefaultStationConfig != '\0') {
    std::error_code ec;
    if (std::filesystem::exists(kDefaultStationConfig, ec))
      path = kDefaultStationConfig;
  }
  // Stays empty when there is no file, so that --check-config can still report flags and defaults.
  StationConfig config;
  if (!path.empty()) {
    CliResult<StationConfig> applied = ApplyStationConfig(path, program, station);
    if (!applied)
      throw CLI::ValidationError(applied.error().message);
    config = std::move(applied.value());
  }
  if (o.check_config)
    o.effective_settings = EffectiveSettings(config, program, station);
}

}  // namespace

bool DocumentOnStandardOutput(const CliOptions& options) {
  // An unset optional equals no text, so only an explicit "-" counts. A bare --json counts too,
  // because ParseCliOptions has turned it into "-" by then.
  return options.json == "-" || options.junit == "-" || options.events == "-";
}

CliOptions ParseCliOptions(int argc, const char* const* argv, std::ostream& out,
                           std::ostream& err) {
  // The options below write straight into this object while app.parse runs. The defaults it starts
  // with are what remains for options not given.
  CliOptions o;
  CLI::App app{
      "tv7r45-cli: the TV7R45 board's self-test, flashing and manual control for "
      "scripts and the production line",
      "tv7r45-cli"};
  // Subcommands copy the formatter, footer, fallthrough and option style from their parent when
  // they are added. These settings therefore have to stand before the first add_subcommand, or the
  // subcommands would go without them.
  app.set_version_flag("--version",
                       std::string("tv7r45-cli ") + kProgramVersion + " (build " + kBuildId + ")");
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(ExitCodeHelp());
  // Exactly one subcommand of the program is needed. The subcommands of history are under no such
  // rule, so history alone lists the records.
  app.require_subcommand(1);
  // Options of the whole program are accepted after the subcommand's name too.
  app.fallthrough();
  // A word that begins with "/" is a path, on Windows too (Windows-style options would take it
  // for an option); Windows' "/?" is read as --help where the arguments are read.
  app.allow_windows_style_options(false);

  // Raw texts for the parser to fill. They need a conversion that can fail with a message of its
  // own, so they become fields of o only after the parse, and they must outlive it.
  std::string simulate;
  std::vector<std::string> dut_id_values;
  std::string dut_id_from;
  app.add_option("--device", o.device, "The board's interface path (see `list`)")
      ->option_text("PATH");
  // Zero or one value: a bare --json is valid and means standard output. The field is optional so
  // that leaving the option out stays distinct from giving it without a file.
  app.add_option("--json", o.json,
                 "Data as JSON, to FILE or to standard output (no FILE, or -); the human lines "
                 "then go to standard error")
      ->expected(0, 1)
      ->default_str("-")
      ->option_text("[FILE]");
  // The help leaves out the braces that give the flag its value when it has none.
  CLI::Option* simulate_option =
      AddSimulateOption(app, simulate, CliSimulateHelp(), "[=KIND[,KIND...]]");
  app.add_option("--simulate-delay", o.simulate_delay_ms,
                 "Each emulated transfer takes this long (a real board takes about 1 ms)")
      ->check(CLI::Range(0, kMaxSimulateDelayMs))
      ->option_text("MS");
  // Kept so that --simulate-scenario can exclude it, as is the replay option below.
  CLI::Option* simulate_faults =
      app.add_option("--simulate-fault", o.simulate_faults, SimulateFaultHelp())
          ->option_text("FAULT");
  // A replay brings its own boards, so it cannot be combined with --simulate. excludes returns the
  // option it was called on, so replay is still the replay option.
  CLI::Option* replay = AddReplayOptions(app, o.replay)->excludes(simulate_option);
  AddTraceOptions(app, o.trace);
  // Its clashes with faults and replay are declared here. The one with --simulate, and the need
  // for the station subcommand, are checked after the parse with messages of their own.
  app.add_option("--simulate-scenario", o.simulate_scenario,
                 "Emulated boards arriving in the slots of a station and leaving them over time, "
                 "as FILE describes (TOML, see docs/station.md): a whole shift in one station run, "
                 "which ends when the last unit has left")
      ->excludes(simulate_faults)
      ->excludes(replay)
      ->option_text("FILE");

  AddHistoryOptions(app, o.history, o.no_history,
                    {std::string(HistoryLocationHelp()), "Keep no record of tests and flashes"});

  CLI::App* list = app.add_subcommand("list", "Every board present, in either firmware");
  CLI::App* info =
      app.add_subcommand("info", "One board: firmware, versions, state, mode, port images");
  CLI::App* test = app.add_subcommand("test", "The loop-back self-test");
  test->add_flag("--all", o.all, "Every board present, at once");
  test->add_option("--step", o.step, "Only this step of the plan")
      ->check(CLI::Range(1, kStepCount))
      ->option_text("N");
  test->add_option("--repeat", o.repeat, "Run the plan (or the step) K times")
      ->check(AtLeast(1))
      ->option_text("K");
  test->add_option("--settle", o.settle_ms,
                   "Pause after switching outputs before inputs are judged (default 20)")
      ->check(CLI::Range(0, kMaxSettleMs))
      ->option_text("MS");
  AddDutIdOptions(*test, dut_id_values, dut_id_from);
  AddOriginOptions(*test, o);
  test->add_option("--junit", o.junit,
                   "JUnit XML report to FILE, or to standard output with -; the human lines "
                   "then go to standard error")
      ->option_text("FILE");

  CLI::App* flash = app.add_subcommand(
      "flash", "Load a firmware image into a board in its bootloader and verify it");
  flash
      ->add_option("--image", o.image,
                   "Image file, a regular file of at most " + std::to_string(kMaxImageFileBytes) +
                       " bytes (1 MiB; default: the image the program carries)")
      ->option_text("FILE");
  flash
      ->add_option("--expect-version", o.expect_version,
                   "Version the board must run afterwards (default for the carried image: "
                   "its version)")
      ->option_text("A.B.C");
  flash->add_option("--wait", o.wait_s, "Wait up to SECONDS for a board to enter its bootloader")
      ->check(AtLeast(0))
      ->option_text("SECONDS");
  flash
      ->add_option("--timeout", o.timeout_s,
                   "Wait up to SECONDS for the board to come back after the upload (default 20)")
      ->check(AtLeast(1))
      ->option_text("SECONDS");
  AddDutIdOptions(*flash, dut_id_values, dut_id_from);
  AddOriginOptions(*flash, o);

  CLI::App* mode = app.add_subcommand("mode", "Switch the board to test or working mode");
  // Holds the checked word until it is turned into to_test_mode at the end, as state is for
  // output_on.
  std::string mode_name;
  mode->add_option("MODE", mode_name, "test or work")
      ->required()
      ->check(CLI::IsMember({"test", "work"}));
  CLI::App* out_cmd = app.add_subcommand("out", "Switch one output on or off (test mode only)");
  std::string state;
  out_cmd->add_option("N", o.output, "Output number, 1 to 26")
      ->required()
      ->check(CLI::Range(kFirstOutput, kLastOutput));
  out_cmd->add_option("STATE", state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
  CLI::App* read = app.add_subcommand("read", "The three port images");
  CLI::App* watch = app.add_subcommand(
      "watch", "One line per arrival, removal and identification, until interrupted");
  CLI::App* station = app.add_subcommand(
      "station",
      "Watch for boards until interrupted: each fixture (slot) flashes a board in its "
      "bootloader, tests it and shows its verdict until it is removed");
  AddOriginOptions(*station, o);
  station
      ->add_option("--slot", o.slots,
                   "Name the slot of the board at PORT (repeatable; PORT as `list --json` "
                   "shows it)")
      ->allow_extra_args(false)
      ->option_text("NAME=PORT");
  // Written to a field of its own, not to dut_id_from: the station also takes scan, which
  // ReadDutIds does not know.
  station
      ->add_option("--dut-id-from", o.station_ids,
                   "The units' ids: their USB serial numbers, or scanned (a line on standard "
                   "input: ID for the next board, SLOT:ID for a slot's)")
      ->check(CLI::IsMember({kIdFromSerial, "scan"}))
      ->option_text("serial|scan");
  station
      ->add_option("--image", o.image,
                   "Image file flashed into boards in their bootloader (default: the image the "
                   "program carries)")
      ->option_text("FILE");
  // The delimiter splits one value into several entries: "A,B" adds both A and B to the list.
  station
      ->add_option("--allow-image", o.allow_images,
                   "Only an image with one of these SHA-256 sums is taken")
      ->delimiter(',')
      ->option_text("SHA256[,SHA256...]");
  station
      ->add_option("--expect-version", o.expect_version,
                   "The version boards must run; another is judged wrong firmware (default: the "
                   "carried image's)")
      ->option_text("A.B.C");
  station
      ->add_option("--timeout", o.timeout_s,
                   "Wait up to SECONDS for a flashed board to come back (default 20)")
      ->check(AtLeast(1))
      ->option_text("SECONDS");
  station
      ->add_option("--settle", o.settle_ms,
                   "Pause after switching outputs before inputs are judged (default 20)")
      ->check(CLI::Range(0, kMaxSettleMs))
      ->option_text("MS");
  station
      ->add_option("--events", o.events,
                   "Events as JSON lines, appended to FILE, or to standard output with - (the "
                   "screen then goes to standard error)")
      ->option_text("FILE|-");
  // At least 2, as one unit alone makes no row. summary's --wear-after has the same bound and
  // writes the same field.
  station
      ->add_option("--wear-after", o.wear_after,
                   "Warn of the harness when one finding appears on K units in a row in a slot "
                   "(default 3)")
      ->check(AtLeast(2))
      ->option_text("K");
  // The help takes its number from the constant, so the two cannot drift apart.
  station
      ->add_option("--scan-expiry", o.scan_expiry_s,
                   "Drop a scanned id that no board has taken after SECONDS (default " +
                       std::to_string(kDefaultScanExpiry.count()) + ")")
      ->check(AtLeast(1))
      ->option_text("SECONDS");
  station
      ->add_option("--language", o.language,
                   "The screen's language: ru (default) or en; the events stay as they are")
      ->check(CLI::IsMember(WordList(kScreenLanguageWords)))
      ->option_text("ru|en");
  station
      ->add_option("--hook", o.hook,
                   "Run CMD for every verdict, the unit's record as JSON on its standard input "
                   "(no shell: words split at blanks, quotes group them)")
      ->option_text("CMD");
  station
      ->add_option(
          "--hook-timeout", o.hook_timeout_s,
          "Kill the hook after SECONDS (default " + std::to_string(kDefaultHookTimeoutS) + ")")
      ->check(CLI::Range(1, kMaxHookTimeoutS))
      ->option_text("SECONDS");
  // Read only when station was parsed; the file is opened by ApplyConfig, not by the parser.
  std::string config_path;
  station
      ->add_option("--" + std::string(kConfigOption), config_path,
                   std::string("Take the settings of FILE (TOML") +
                       (*kDefaultStationConfig != '\0'
                            ? std::string("; default ") + kDefaultStationConfig + " if it is there"
                            : std::string()) +
                       "); options given here win over the file's")
      ->option_text("FILE");
  station->add_flag("--" + std::string(kCheckConfigOption), o.check_config,
                    "Say what the station would run with, each setting with where it comes from "
                    "(file, flag or default), and end: 0, or 2 naming the bad key and line");
  CLI::App* history =
      app.add_subcommand("history", "The recorded self-test runs (or flashes), newest first");
  history->add_option("--dut-id", o.dut_id, "Only this unit")->option_text("TEXT");
  history
      ->add_option("--since", o.since,
                   "Only from this time on (ISO 8601: 2026-12-01, "
                   "2026-12-01T08:00Z)")
      ->option_text("DATE");
  // The check takes the words of runs and flashes alike, since --flashes may be given before or
  // after this option. The text shows only the words for runs, and the description names those for
  // flashes.
  history
      ->add_option("--result", o.result,
                   "Only runs that ended so (flashes: verified, failed, "
                   "aborted)")
      ->check(CLI::IsMember(ResultWords()))
      ->option_text(ChoiceText(WordList(kRunResultWords)));
  history->add_option("--limit", o.limit, "At most N records (default 20; 0: all)")
      ->check(AtLeast(0))
      ->option_text("N");
  history->add_flag("--csv", o.csv, "As CSV (RFC 4180) on standard output");
  history
      ->add_option("--junit", o.junit,
                   "One run as JUnit XML to FILE, or to standard output with - (the newest "
                   "that matches, or --id)")
      ->option_text("FILE");
  history->add_option("--id", o.run_id, "The run (or flash) with this id")->option_text("ID");
  history->add_flag("--flashes", o.flashes, "Flashes instead of self-test runs");
  history->add_flag("--no-simulated", o.no_simulated, "Leave out runs on emulated boards");
  history->add_flag("--partial", o.partial,
                    "Runs of one step (test --step) count too: without it --result pass and "
                    "--junit take only runs of the whole plan, as only those pass a unit");
  CLI::App* sync = history->add_subcommand(
      "sync",
      "Send the records that wait in the local spool (kept while the store could not take "
      "them) to the store; exit 0 when none are left waiting, else 8");
  CLI::App* migrate = history->add_subcommand(
      "migrate",
      "Make the store, or bring its tables up to this program's version, and nothing else: "
      "run by a user who may change the tables (a line's store owner), after an upgrade");
  CLI::App* summary = history->add_subcommand(
      "summary",
      "The line's figures over the runs started in a window: units, first-pass and final "
      "yield, retests, aborted runs, run times, the failing steps, pins and wires with the "
      "units and fixtures they hit, and fixtures whose harness looks worn. Times are UTC; runs "
      "on emulated boards are left out unless asked for");
  // Shares its field with history's own --since, as --csv does, so "history --since DATE summary"
  // limits the summary too.
  summary
      ->add_option("--since", o.since,
                   "Only runs started at or after this time (ISO 8601: 2026-12-01, "
                   "2026-12-01T08:00Z, 2026-12-01T11:00+03:00; without an offset UTC)")
      ->option_text("DATE");
  summary
      ->add_option("--until", o.until,
                   "Only runs started before this time (as --since; 2026-12-02 ends the 1st)")
      ->option_text("DATE");
  // The check and the text come from the same list, so the help shows exactly what is accepted.
  summary
      ->add_option("--by", o.summary_by,
                   "Split the yield by the UTC day or ISO week a run started in, its station, "
                   "fixture (slot), application version or operator")
      ->check(CLI::IsMember(GroupingWords()))
      ->option_text(ChoiceText(GroupingWords()));
  summary->add_flag("--csv", o.csv, "One table as CSV (RFC 4180) on standard output: --table");
  summary
      ->add_option("--table", o.summary_table,
                   "Only this table (CSV: yield unless named): yield, steps (failing steps), "
                   "pins, findings (by wire), wear (worn fixtures)")
      ->check(CLI::IsMember(WordList(kSummaryTableWords)))
      ->option_text("NAME");
  summary->add_flag("--include-simulated", o.include_simulated,
                    "Count runs on emulated boards too");
  summary
      ->add_option("--wear-after", o.wear_after,
                   "A fixture is suspect when one finding appears on K different units in a row "
                   "there (default 3, as the station warns)")
      ->check(AtLeast(2))
      ->option_text("K");

  CLI::App* dashboard = app.add_subcommand(
      "dashboard",
      "Serve a read-only page of the line's figures from the history store (yield by day, what "
      "fails, worn fixtures, the last runs of each station and a failed run's pins on the "
      "board) until interrupted; it listens on 127.0.0.1 unless told otherwise");
  dashboard
      ->add_option("--listen", o.listen,
                   "Listen on ADDRESS:PORT (default 127.0.0.1:8045; port 0: any free one); an "
                   "address other than loopback asks every browser for the token")
      ->option_text("ADDR:PORT");
  dashboard
      ->add_option("--token-file", o.token_file,
                   "The token, the first line of FILE (16 to 256 letters, digits, - . _ ~); "
                   "without it one is made and printed once with the URL where a token is needed")
      ->option_text("FILE");
  dashboard
      ->add_option("--refresh", o.refresh_s,
                   "The open page reads the figures again every SECONDS (default 60)")
      ->check(CLI::Range(kShortestRefresh, kLongestRefresh))
      ->option_text("SECONDS");
  // Each use takes one name, so that the words after it are not taken as further hosts.
  dashboard
      ->add_option("--allow-host", o.allow_hosts,
                   "Answer for this host name too, as browsers reach the machine by it "
                   "(repeatable; the listening address and, on loopback, localhost always)")
      ->allow_extra_args(false)
      ->option_text("NAME");

  // Not an option of the help: the bash completion script that the build installs, written from
  // this option tree.
  if (argc == 2 && std::string_view(argv[1]) == kBashCompletionWord) {
    // The tree must be complete by this point, as the script is written by walking it. It comes
    // before the parse, which knows no such option and would refuse it; with a further argument it
    // is refused.
    out << BashCompletionScript(app);
    o.exit_code = ToInt(ExitCode::Success);
    return o;
  }
  try {
    // Throws for help, version and errors alike. The steps that follow stay in the same try, so
    // their own errors are reported in the same way.
    app.parse(argc, argv);
    // Comes first after the parse, so that the checks below also see settings taken from the file.
    if (station->parsed())
      ApplyConfig(config_path, app, *station, o);
    if (!simulate.empty())
      o.simulate = ParseKinds(simulate);
    // Has to precede the comparisons with "-" below, or a bare --json would slip past them and
    // write into the same stream as the other document.
    if (o.json && o.json->empty())
      o.json = "-";
    // Two documents in one stream could not be told apart. --events with --junit needs no check:
    // the first belongs to station, the second to test and history.
    if (o.events == "-" && o.json == "-")
      throw CLI::ValidationError(
          "--events and --json cannot both write to standard output: name a FILE for one");
    if (o.json == "-" && o.junit == "-")
      throw CLI::ValidationError(
          "--json and --junit cannot both write to standard output: name a FILE for one");
    o.dut_ids = ReadDutIds(dut_id_values, dut_id_from);
    // These run for every subcommand; options that were not given leave them values that have to
    // pass.
    CheckDutIdFilter(o.dut_id);
    CheckOriginName("--station", o.station);
    CheckOriginName("--operator", o.operator_name);
    CheckHistoryLocation(o);
    // Only summary needs this; the listing itself heeds these options.
    if (summary->parsed())
      RefuseListingOptions(*history);
    if (!o.simulate_scenario.empty() && !simulate.empty())
      throw CLI::ValidationError("--simulate-scenario brings its own boards: leave out --simulate");
    if (!o.simulate_scenario.empty() && !station->parsed())
      throw CLI::ValidationError("--simulate-scenario plays a shift for the station subcommand");
  } catch (const CLI::CallForHelp&) {
    // CLI11 hands the call on to a subcommand that was parsed, so "tv7r45-cli test --help" prints
    // the help of test, with the program's options added by HelpFormatter.
    out << app.help();
    o.exit_code = ToInt(ExitCode::Success);
    return o;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    o.exit_code = ToInt(ExitCode::Success);
    return o;
  } catch (const CLI::ParseError& e) {
    // Help and version are derived from ParseError as well, so this handler must stay last: placed
    // earlier, it would report them as usage errors.
    err << "tv7r45-cli: " << ParseErrorText(app, e) << "\n(see tv7r45-cli --help)\n";
    o.exit_code = ToInt(ExitCode::Usage);
    return o;
  }
  // history counts as parsed whenever one of its subcommands is, and the loop below lets the last
  // match win. The rows for sync, migrate and summary must therefore follow the one for history:
  // "history summary" first sets History, then HistorySummary. In the other order it would list
  // records instead.
  const std::pair<CLI::App*, Subcommand> kCommands[] = {
      {list, Subcommand::List},
      {info, Subcommand::Info},
      {test, Subcommand::Test},
      {flash, Subcommand::Flash},
      {mode, Subcommand::Mode},
      {out_cmd, Subcommand::Out},
      {read, Subcommand::Read},
      {watch, Subcommand::Watch},
      {history, Subcommand::History},
      {sync, Subcommand::HistorySync},
      {migrate, Subcommand::HistoryMigrate},
      {summary, Subcommand::HistorySummary},
      {station, Subcommand::Station},
      {dashboard, Subcommand::Dashboard},
  };
  // No break at the first match, for the reason given at the table.
  for (const auto& [sub, command] : kCommands) {
    if (sub->parsed())
      o.command = command;
  }
  // The checks on both words leave only one alternative, so false means work or off. For other
  // subcommands the words are empty and both fields are false, with no meaning.
  o.to_test_mode = mode_name == "test";
  o.output_on = state == "on";
  // exit_code is left untouched on this path, which sets it apart from the early returns above:
  // here there is a command to run.
  return o;
}
