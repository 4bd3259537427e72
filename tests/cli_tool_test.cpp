// tv7r45-cli: its arguments, and every exit code reached through the real program against the
// emulated boards; its reports read back by their own libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/host_name.h"
#include "base/text_checks.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/dut_ids.h"
#include "cli/flash.h"
#include "cli/self_test.h"
#include "cli/stop_request.h"
#include "device/firmware_kind.h"
#include "sim/emulated_hid_platform.h"
#include "sim/fault_words.h"
#include "tests/cli_tool_support.h"

namespace {

// ---- Arguments ----------------------------------------------------------------------------------

struct ArgsCase {
  // Becomes the last part of the generated test's name, so it must be unique within the table and
  // hold nothing but letters, digits and underscores, as GoogleTest requires of parameter names.
  const char* name;
  // The words after the program's name; the test puts the name itself in front before it calls the
  // parser.
  std::vector<const char*> args;
  std::optional<int> exit_code;  // set: the program ends at once with it
  // The fields from here on are compared only for a row without an exit code. A row that expects
  // an exit ends its test before they are read, so such rows leave them at their defaults.
  Subcommand command = Subcommand::List;
  // Compared on every parsed row, so a row that leaves it out still asserts the default instead of
  // skipping the check.
  const char* device = "";
  // A bare --json is expected to read as "-", the same target as --json - typed out.
  const char* json = nullptr;  // expected --json target, nullptr: none
  // Counts the kinds in the list: --simulate=app,app-old,bootloader gives 3, a bare --simulate
  // gives 1.
  int boards = 0;              // emulated boards asked for
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct as raw bytes, so it must stay in the namespace of ArgsCase.
void PrintTo(const ArgsCase& c, std::ostream* os) {
  *os << c.name;
}

// Has no set-up of its own: an instance gets its row through GetParam(), and the parser writes to
// streams local to the test, so the rows do not depend on their order.
class CliArgsTest : public ::testing::TestWithParam<ArgsCase> {};

// clang-format off
const ArgsCase kArgsCases[] = {
  {"NoSubcommand_Usage", {}, 2},
  {"UnknownSubcommand_Usage", {"frobnicate"}, 2},
  {"Help", {"--help"}, 0},
  {"Version", {"--version"}, 0},
  {"List", {"list"}, {}, Subcommand::List},
  {"GlobalOptionsBeforeSubcommand", {"--device", "/dev/hidraw3", "--json", "info"}, {},
   Subcommand::Info, "/dev/hidraw3", "-"},
  {"GlobalOptionsAfterSubcommand", {"info", "--device", "/dev/hidraw3", "--json", "out.json"}, {},
   Subcommand::Info, "/dev/hidraw3", "out.json"},
  {"JsonDashIsStandardOutput", {"read", "--json", "-"}, {}, Subcommand::Read, "", "-"},
  {"SimulateDefaultsToOneApplication", {"--simulate", "list"}, {}, Subcommand::List, "", nullptr, 1},
  {"SimulateKindsInOrder", {"list", "--simulate=app,app-old,bootloader"}, {}, Subcommand::List,
   "", nullptr, 3},
  {"SimulateUnknownKind_Usage", {"--simulate=toaster", "list"}, 2},
  {"TestOptions", {"test", "--step", "5", "--repeat", "3", "--settle", "0", "--dut-id", "U-1"},
   {}, Subcommand::Test},
  {"StepOutsidePlan_Usage", {"test", "--step", "24"}, 2},
  {"StepZero_Usage", {"test", "--step", "0"}, 2},
  {"NegativeSettle_Usage", {"test", "--settle", "-1"}, 2},
  {"RepeatZero_Usage", {"test", "--repeat", "0"}, 2},
  {"TestOptionOnAnotherCommand_Usage", {"list", "--step", "3"}, 2},
  {"OutNeedsState_Usage", {"out", "5"}, 2},
  {"OutOfRangeOutput_Usage", {"out", "27", "on"}, 2},
  {"OutputZero_Usage", {"out", "0", "on"}, 2},
  {"OutOn", {"out", "26", "on"}, {}, Subcommand::Out},
  {"ModeBadWord_Usage", {"mode", "maybe"}, 2},
  {"ModeTest", {"mode", "test"}, {}, Subcommand::Mode},
  {"FlashWait", {"flash", "--wait", "10", "--expect-version", "1.0.9"}, {}, Subcommand::Flash},
  {"WatchJson", {"watch", "--json"}, {}, Subcommand::Watch, "", "-"},
  {"FlashTakesAnId", {"flash", "--dut-id", "/dev/hidraw3=U-1"}, {}, Subcommand::Flash},
  {"IdFromSerial", {"test", "--all", "--dut-id-from", "serial"}, {}, Subcommand::Test},
  {"IdWithAControlCharacter_Usage", {"test", "--dut-id", "U\x1B[2J"}, 2},
  {"IdAfterPathEmpty_Usage", {"test", "--dut-id", "/dev/hidraw3="}, 2},
  {"IdTakesOneValue_Usage", {"test", "--dut-id", "U-1", "U-2"}, 2},
  {"IdGivenAndFromSerial_Usage", {"test", "--dut-id", "U-1", "--dut-id-from", "serial"}, 2},
  {"IdFromAnUnknownSource_Usage", {"test", "--dut-id-from", "mac"}, 2},
  {"HistorySync", {"history", "sync", "--history", "/tmp/h.sqlite"}, {}, Subcommand::HistorySync},
  {"HistoryMigrate", {"history", "migrate", "--history", "/tmp/h.sqlite"}, {},
   Subcommand::HistoryMigrate},
  {"HistoryPartial", {"history", "--result", "pass", "--partial"}, {}, Subcommand::History},
  {"SlashWordIsAPath", {"test", "--json", "/r.json"}, {}, Subcommand::Test, "", "/r.json"},
  {"SlashWordAsDevice", {"--device", "/x", "info"}, {}, Subcommand::Info, "/x"},
};
// clang-format on

TEST_P(CliArgsTest, Parses) {
  const ArgsCase& c = GetParam();
  // The parser takes what main() gets, with the program's name at index 0, so the name is counted
  // in the argc passed below. The vector has no terminating null pointer; its size is the bound.
  std::vector<const char*> argv{"tv7r45-cli"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::ostringstream out, err;
  const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  // Both sides are optionals, so one comparison covers two cases: a row with 2 needs exactly that
  // code, and a row with {} needs a parse that asks for no exit at all.
  EXPECT_EQ(o.exit_code, c.exit_code) << err.str();
  if (c.exit_code) {
    // Picks the stream that must have stayed empty: standard error for help and version, which
    // exit with 0, and standard output for a refusal, which exits with 2.
    EXPECT_EQ(*c.exit_code == 0 ? err.str() : out.str(), "") << "the other stream stays quiet";
    return;
  }
  // Below: a parsed command line.
  EXPECT_EQ(o.command, c.command);
  EXPECT_EQ(o.device, c.device);
  // The word "(none)" stands for a missing target on both sides. It lets an absent option be
  // compared as text, and it keeps a null pointer from being made into a std::string.
  EXPECT_EQ(o.json.value_or("(none)"), c.json != nullptr ? c.json : "(none)");
  // The parsed list has one entry for an emulated board, so its length is the count that the row
  // gives.
  EXPECT_EQ(static_cast<int>(o.simulate.size()), c.boards);
}

// Names the tests after their rows, as in Table/CliArgsTest.Parses/StepZero_Usage, so that one row
// can be picked with --gtest_filter and a failure tells which it was.
INSTANTIATE_TEST_SUITE_P(Table, CliArgsTest, ::testing::ValuesIn(kArgsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table above compares the command, the device, the JSON target and the number of boards. The
// values of the test subcommand's own options are checked here, all given at once so that one
// cannot swallow the next.
TEST(CliArgs, TestValuesReachTheOptions) {
  const char* argv[] = {"tv7r45-cli", "test",     "--step", "5",     "--repeat", "3",    "--settle",
                        "0",          "--dut-id", "U-1",    "--all", "--junit",  "j.xml"};
  std::ostringstream out, err;
  const CliOptions o = ParseCliOptions(std::size(argv), argv, out, err);
  // An assertion that ends the test: the option values below mean something only after a command
  // line that was accepted.
  ASSERT_FALSE(o.exit_code);
  EXPECT_EQ(o.step, 5);
  EXPECT_EQ(o.repeat, 3);
  // Zero is a value in its own right here, as the accepted range is 0 to 60000.
  EXPECT_EQ(o.settle_ms, 0);
  // An id typed without PATH= is kept as one argument that names no path. Matching it to a board
  // is left to AssignDutIds, which knows the boards present.
  EXPECT_EQ(o.dut_ids.given, (std::vector<DutIdArgument>{{"", "U-1"}}));
  EXPECT_TRUE(o.all);
  EXPECT_EQ(o.junit, "j.xml");
}

// What help and refusals say: each names what is wrong in words, and each bound as a number a
// person reads.
TEST(CliArgs, HelpAndRefusals_SayWhatIsMeant) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    int exit_code;
    std::vector<const char*> said;  // each must appear on the stream that exit code writes to
    // Text that must be absent from the same stream, for example "--version" in the help of a
    // subcommand. A row that leaves it null skips that check.
    const char* not_said = nullptr;
  };
  // The rows match parts of a message, not whole messages, so wording around the quoted parts may
  // change freely. The bounds quoted here, such as 1 to 23 or 0 to 60000, have to move together
  // with the parser's.
  const Case cases[] = {
      {"UnknownSubcommand_NamedWithTheChoice",
       {"frobnicate"},
       2,
       {"unknown subcommand 'frobnicate' (one of list, info, test, flash", "history, dashboard)"},
       "A subcommand is required"},
      {"UnknownOptionBeforeAnySubcommand", {"--frobnicate"}, 2, {"unknown option --frobnicate"}},
      {"NoSubcommand", {}, 2, {"subcommand is required"}},
      {"ProgramHelp_FlagWithoutItsDefault", {"--help"}, 0, {"--simulate [=KIND[,KIND...]]"}, "{"},
      {"SubcommandHelp_ProgramOptionsAndExitCodes",
       {"test", "--help"},
       0,
       {"--step", "Options of every subcommand:", "--json", "--device", "--history", "--no-history",
        "--simulate [=KIND", "Exit codes:"},
       "--version"},
      {"NestedSubcommandHelp_ProgramOptions",
       {"history", "sync", "--help"},
       0,
       {"Options of every subcommand:", "--history"}},
      {"FlashHelp_ImageLimit", {"flash", "--help"}, 0, {"at most 1048576 bytes"}},
      {"RepeatZero", {"test", "--repeat", "0"}, 2, {"--repeat: must be at least 1, not 0"}},
      {"TimeoutZero", {"flash", "--timeout", "0"}, 2, {"--timeout: must be at least 1, not 0"}},
      {"NegativeWait", {"flash", "--wait", "-1"}, 2, {"--wait: must be at least 0, not -1"}},
      {"NegativeLimit", {"history", "--limit", "-5"}, 2, {"--limit: must be at least 0, not -5"}},
      {"RepeatNotANumber", {"test", "--repeat", "many"}, 2, {"--repeat"}},
      {"StepOutsidePlan", {"test", "--step", "24"}, 2, {"1 to 23"}},
      {"SettleTooLong", {"test", "--settle", "60001"}, 2, {"0 to 60000"}},
      {"DelayTooLong", {"--simulate-delay", "1001", "list"}, 2, {"0 to 1000"}},
      {"DashboardRefreshTooShort", {"dashboard", "--refresh", "1"}, 2, {"2 to 3600"}},
      {"TwoDocumentsOnStandardOutput",
       {"test", "--json", "-", "--junit", "-"},
       2,
       {"--json and --junit cannot both write to standard output"}},
      {"JsonWithoutFileBesideJUnitDash",
       {"test", "--junit", "-", "--json"},
       2,
       {"cannot both write to standard output"}},
  };
  // A bound as CLI11 gives an open range: the largest double written out.
  const std::regex huge_number("[0-9]{12,}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv{"tv7r45-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::ostringstream out, err;
    const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
    EXPECT_EQ(o.exit_code, c.exit_code);
    // Help goes to standard output and refusals to standard error, so the expected exit code
    // decides which text is searched.
    const std::string said = c.exit_code == 0 ? out.str() : err.str();
    for (const char* text : c.said) {
      EXPECT_NE(said.find(text), std::string::npos) << text << " in:\n" << said;
    }
    if (c.not_said != nullptr) {
      EXPECT_EQ(said.find(c.not_said), std::string::npos) << said;
    }
    // Runs on every row, help included. Twelve digits is far above the longest number the rows
    // expect, the seven digits of 1048576, so a legitimate bound does not trip it, while a
    // double's largest value written out does.
    EXPECT_FALSE(std::regex_search(said, huge_number)) << said;
  }
}

// The help lists what --simulate and --simulate-fault take from the tables the parsers read, so
// a kind or fault that the parser takes cannot be left out of it, in the program's help or in a
// subcommand's list of the whole program's options.
TEST(CliArgs, Help_NamesEveryFirmwareKindAndFault) {
  // Collects the words of three tables: firmware kinds for --simulate, and harness faults and
  // board faults, which are two tables although one option, --simulate-fault, takes them both.
  std::vector<std::string_view> words;
  for (const FirmwareNames& row : kFirmwareNames)
    words.push_back(row.option_word);
  for (const HarnessFaultWord& row : kHarnessFaultWords)
    words.push_back(row.form);
  for (const BoardFaultWord& row : kBoardFaultWords)
    words.push_back(row.form);
  // Three depths of help: the program's, a subcommand's, and that of a subcommand nested in
  // another. They must all carry the same option list.
  const std::vector<std::vector<const char*>> helps = {
      {"--help"}, {"test", "--help"}, {"history", "summary", "--help"}};
  for (const std::vector<const char*>& args : helps) {
    std::vector<const char*> argv{"tv7r45-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out, err;
    ASSERT_EQ(ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err).exit_code, 0);
    const std::string help = out.str();
    // The trailing blank matters: without it the search could stop at --simulate-fault or
    // --simulate-delay, which begin with the same letters.
    const std::size_t simulate = help.find("--simulate ");
    // Ends the test before substr() below, which throws when its start lies past the end of the
    // text.
    ASSERT_NE(simulate, std::string::npos) << help;
    // Cuts out the stretch from --simulate to the next --history, so that a word mentioned
    // elsewhere in the help does not count. This relies on --history being listed after the
    // simulation options; were it not found, the stretch would run to the end of the help.
    const std::string options = help.substr(simulate, help.find("--history", simulate) - simulate);
    for (const std::string_view word : words)
      EXPECT_NE(options.find(word), std::string::npos) << word << " in:\n" << options;
  }
}

// One dash is enough for either document, and a file name for the other does not change that:
// --json r.json with --junit - still gives standard output to the JUnit report. Two dashes never
// get this far, as the parser refuses them.
TEST(CliArgs, DashForEitherDocument_StandardOutputCarriesItAlone) {
  struct Case {
    std::vector<const char*> args;
    bool document_on_stdout;
  };
  const Case cases[] = {
      {{"test", "--json", "-"}, true},
      {{"test", "--json"}, true},
      {{"test", "--junit", "-"}, true},
      {{"history", "--junit", "-"}, true},
      {{"test", "--json", "r.json", "--junit", "-"}, true},
      {{"test", "--json", "r.json", "--junit", "r.xml"}, false},
      {{"test"}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"tv7r45-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The rows have no names, so the command line itself marks a failure.
    SCOPED_TRACE(testing::PrintToString(argv));
    std::ostringstream out, err;
    const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
    ASSERT_FALSE(o.exit_code) << err.str();
    EXPECT_EQ(DocumentOnStandardOutput(o), c.document_on_stdout);
  }
}

// ---- Units' ids ---------------------------------------------------------------------------------

TEST(CliDutIds, WhatCanBeAUnitsId) {
  struct Case {
    // A std::string and not a C string, as two rows build their ids at run time from
    // kDutIdMaxBytes.
    std::string id;
    const char* problem;  // nullptr: an id
  };
  // The limit counts bytes, not characters: "Плата-0042" has 10 characters but takes 15 bytes of
  // the 64. Positions in a message count from 1, so an escape at the very start is "at 1". Blanks
  // are refused at the ends but taken inside, as in "UNIT 7".
  const Case cases[] = {
      {"SN0042", nullptr},
      {"UNIT 7", nullptr},
      {"Плата-0042", nullptr},
      {"A=B", nullptr},
      {"", "empty"},
      {" SN7", "blank"},
      {"SN7\t", "blank"},
      {"SN\n7", "control character"},
      {"SN\x7F", "control character"},
      {"SN\xC2\x85", "control character"},  // U+0085, a C1 control
      {"SN\xFF", "not UTF-8"},
      {"SN\xC0\xAF", "not UTF-8"},      // an overlong '/'
      {"SN\xED\xA0\x80", "not UTF-8"},  // a surrogate
      {"SN\xE2\x82", "not UTF-8"},      // cut short
      {"\x1B[2J", "byte 0x1B at 1 is a control character"},
      {std::string(kDutIdMaxBytes, '7'), nullptr},
      {std::string(kDutIdMaxBytes + 1, '7'), "65 bytes long; at most 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.id));
    const auto problem = DutIdProblem(c.id);
    // Asserted, not expected, as the check below reads c.problem as a string whenever a problem
    // was found, and that pointer is null for a good id.
    ASSERT_EQ(problem.has_value(), c.problem != nullptr);
    if (problem) {
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

// Covers the reading of one --dut-id argument, before it is known which boards are present.
TEST(CliDutIds, ArgumentsSplitAtTheFirstEquals) {
  struct Case {
    const char* text;
    std::optional<DutIdArgument> read;  // nullopt: refused
  };
  // Only the first equals sign splits, so /dev/hidraw3=A=B is the path /dev/hidraw3 and the id
  // A=B. Neither side of the sign may be missing, and the id after it obeys the same rules as a
  // plain one: the leading blank in "sim:/board0= SN7" refuses it.
  const Case cases[] = {
      {"SN7", DutIdArgument{"", "SN7"}},
      {"sim:/board0=SN7", DutIdArgument{"sim:/board0", "SN7"}},
      {"/dev/hidraw3=A=B", DutIdArgument{"/dev/hidraw3", "A=B"}},
      {"=SN7", std::nullopt},
      {"sim:/board0=", std::nullopt},
      {"sim:/board0= SN7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CliResult<DutIdArgument> read = ReadDutIdArgument(c.text);
    // Must end the test on a mismatch, because c.read is dereferenced below whenever the argument
    // was taken.
    ASSERT_EQ(read.ok(), c.read.has_value());
    if (read) {
      EXPECT_EQ(read.value(), *c.read);
    } else {
      EXPECT_EQ(read.error().code, ExitCode::Usage);
    }
  }
}

// Each board its own id, or a refusal before any board is touched.
TEST(CliDutIds, EachBoardItsOwnIdOrARefusal) {
  // The boards differ in what goes wrong with their serial numbers: a and b are distinct,
  // no_serial has none to take, same_serial repeats that of a, and escaping_serial carries a
  // terminal's control sequence.
  const PresentBoard a{"sim:/board0", "EMU1000"}, b{"sim:/board1", "EMU1001"};
  const PresentBoard no_serial{"sim:/board2", ""}, same_serial{"sim:/board3", "EMU1000"};
  const PresentBoard escaping_serial{"sim:/board4", "EMU\x1B]0;x\x07"};
  struct Case {
    const char* name;
    std::vector<PresentBoard> boards;
    // Holds the ids given on the command line, as pairs of path and id, and then whether to take
    // the ids from the serial numbers instead.
    DutIdChoice choice;
    // An empty list can stand for a refusal because a row has at least one board, and a successful
    // answer has one entry for a board, even where no ids were asked for.
    std::vector<std::string> ids;  // empty: refused
    const char* refusal;           // what the refusal says
  };
  // The answer follows the order of the boards, not that of the arguments: IdsByPath gives the id
  // of board1 first and still expects U-1, U-2. The assignment is all or nothing, so one board
  // left without an id, or two that would share one, refuses the lot.
  const Case cases[] = {
      {"NoIds_EachBoardWithout", {a, b}, {}, {"", ""}, ""},
      {"OnePlainIdForOneBoard", {a}, {{{"", "U-1"}}}, {"U-1"}, ""},
      {"IdsByPath_InTheBoardsOrder",
       {a, b},
       {{{b.path, "U-2"}, {a.path, "U-1"}}},
       {"U-1", "U-2"},
       ""},
      {"FromSerial", {a, b}, {{}, true}, {"EMU1000", "EMU1001"}, ""},
      {"OnePlainIdForTwoBoards",
       {a, b},
       {{{"", "U-1"}}},
       {},
       "one --dut-id for 2 boards would make them one unit; give each board its own with "
       "--dut-id PATH=ID, or take the ids from --dut-id-from serial:\n"
       "  sim:/board0  (serial EMU1000)\n  sim:/board1  (serial EMU1001)"},
      {"TwoPlainIds", {a}, {{{"", "U-1"}, {"", "U-2"}}}, {}, "--dut-id U-1 names no board"},
      {"PlainBesidePaths",
       {a, b},
       {{{a.path, "U-1"}, {"", "U-2"}}},
       {},
       "--dut-id U-2 names no board"},
      {"PathOfNoBoardUnderTest",
       {a},
       {{{"/dev/hidraw9", "U-9"}}},
       {},
       "--dut-id /dev/hidraw9=U-9 names no board under test; the boards under test:\n"
       "  sim:/board0"},
      {"PathTwice",
       {a, b},
       {{{a.path, "U-1"}, {a.path, "U-3"}}},
       {},
       "names the board sim:/board0 twice"},
      {"BoardLeftWithoutAnId",
       {a, b},
       {{{a.path, "U-1"}}},
       {},
       "none for:\n  sim:/board1  (serial EMU1001)"},
      {"OneIdForTwoPaths",
       {a, b},
       {{{a.path, "U-1"}, {b.path, "U-1"}}},
       {},
       "sim:/board0 and sim:/board1 would both be the unit U-1"},
      {"FromSerial_BoardWithoutOne",
       {a, no_serial},
       {{}, true},
       {},
       "the board sim:/board2 reports no USB serial number"},
      {"FromSerial_TwoBoardsWithOne",
       {a, same_serial},
       {{}, true},
       {},
       "would both be the unit EMU1000"},
      {"FromSerial_ControlCharacterInOne",
       {a, escaping_serial},
       {{}, true},
       {},
       "the USB serial number of the board sim:/board4 cannot be its id: byte 0x1B at 4 is a "
       "control character"},
      {"SerialShownEscaped",
       {a, escaping_serial},
       {{{"", "U-1"}}},
       {},
       "  sim:/board4  (serial EMU\\x1b]0;x\\x07)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult<std::vector<std::string>> ids = AssignDutIds(c.choice, c.boards);
    // Ends the test on a mismatch, as value() and error() below are each read only in their own
    // case. The message is guarded the same way: error() is asked for only when there is no value.
    ASSERT_EQ(ids.ok(), !c.ids.empty()) << (ids ? "" : ids.error().message);
    if (ids) {
      EXPECT_EQ(ids.value(), c.ids);
    } else {
      EXPECT_EQ(ids.error().code, ExitCode::Usage);
      // A refusal that lists boards shows a serial number with its control bytes written out as
      // \x1b and \x07, so the bytes of the device itself do not reach the terminal.
      EXPECT_NE(ids.error().message.find(c.refusal), std::string::npos) << ids.error().message;
    }
  }
}

// ---- Who and where: --station, --operator
// --------------------------------------------------------

TEST(CliOrigin, StationAndOperator_TakenOrRefusedAsIdsAre) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> station;  // as taken; ignored for a refusal
    // Told apart from an empty name: no operator at all is nullopt, while an empty one is refused.
    std::optional<std::string> operator_name;
    const char* refusal = nullptr;  // set: exit 2, this on standard error
  };
  // Both options belong to the subcommands that make a record, test and flash. That is why
  // --station is refused in front of the subcommand's name and after list, unlike options such as
  // --device, which are taken on either side.
  const std::vector<Case> cases{
      {"NeitherGiven", {"test"}, std::nullopt, std::nullopt},
      {"BothOnTest",
       {"test", "--station", "линия 2/стенд 4", "--operator", "Иванова А."},
       "линия 2/стенд 4",
       "Иванова А."},
      {"BeforeTheSubcommandName",
       {"--station", "L1", "flash"},
       std::nullopt,
       std::nullopt,
       "--station"},
      {"OnFlash", {"flash", "--operator", "op=7"}, std::nullopt, "op=7"},
      {"LongestName",
       {"test", "--station", std::string(kDutIdMaxBytes, 's')},
       std::string(kDutIdMaxBytes, 's'),
       std::nullopt},
      {"TooLong",
       {"test", "--station", std::string(kDutIdMaxBytes + 1, 's')},
       {},
       {},
       "--station: it is 65 bytes long; at most 64"},
      {"Empty", {"test", "--operator", ""}, {}, {}, "--operator: it is empty"},
      {"LeadingBlank", {"test", "--operator", " Ivanov"}, {}, {}, "--operator: it begins or ends"},
      {"TrailingTab", {"test", "--station", "L1\t"}, {}, {}, "--station: it begins or ends"},
      {"ControlByte",
       {"test", "--station", "L\x1B[2J"},
       {},
       {},
       "--station: byte 0x1B at 2 is a control character"},
      {"NotUtf8",
       {"flash", "--operator", "op\xFF"},
       {},
       {},
       "--operator: byte 0xFF at 3 is not UTF-8"},
      {"C1Control",
       {"test", "--operator", "a\xC2\x9B"},
       {},
       {},
       "--operator: character U+009B at 2 is a control character"},
      {"NotAnOptionOfList", {"list", "--station", "L1"}, {}, {}, "--station"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds pointers into the strings of c.args, which live in the table and so outlast the parse.
    std::vector<const char*> argv{"tv7r45-cli"};
    for (const std::string& arg : c.args)
      argv.push_back(arg.c_str());
    std::ostringstream out, err;
    const CliOptions o = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
    if (c.refusal) {
      EXPECT_EQ(o.exit_code, std::optional(2));
      EXPECT_NE(err.str().find(c.refusal), std::string::npos) << err.str();
      // The refusal names the byte; it never repeats it.
      std::string said = err.str();
      // The line ends of the message are control characters themselves and would be reported as a
      // problem, so they go first.
      std::erase(said, '\n');
      // The largest possible limit takes the length out of the question, which leaves the check of
      // the bytes. It is the rule applied to ids, turned on the program's own message.
      EXPECT_EQ(TextProblem(said, std::numeric_limits<std::size_t>::max()), std::nullopt) << said;
      // For a refusal the station and operator fields of the row are not compared.
      continue;
    }
    EXPECT_FALSE(o.exit_code) << err.str();
    EXPECT_EQ(o.station, c.station);
    EXPECT_EQ(o.operator_name, c.operator_name);
  }
}

// ---- The program --------------------------------------------------------------------------------

// The cases that read alike on every platform; each platform's file adds its own.
// clang-format off
const ExitCase kExitCases[] = {
  {"ListPassesOverTheForeignDevice", {"--simulate=app,bootloader", "list"}, 0,
   "sim:/board1  bootloader  app 1.0.7  boot 1.0.2", ""},
  {"CleanTestPasses", {"--simulate", "test", "--settle", "0"}, 0,
   "summary  23 checks, 0 errors: pass", ""},
  {"BrokenWireFailsTheTest", {"--simulate", "--simulate-fault", "break:13:2.4", "test",
   "--settle", "0"}, 1, "step 13/23  X3:B18(3) -> X1:B30/X1:A30(12)+X1:A18(4)+X4:A32(1)  ОШИБКА", ""},
  {"BadFaultSpec_Usage", {"--simulate", "--simulate-fault", "break:13:1.0", "list"}, 2, "",
   "step 13 has no wire to input 1.0"},
  {"ImageIsADirectory_Usage", {"--simulate=bootloader", "flash", "--image", "/", "--expect-version",
   "1.0.9"}, 2, "", "is a directory"},
  {"ImageMissing_Usage", {"--simulate=bootloader", "flash", "--image", "/nonexistent.bin",
   "--expect-version", "1.0.9"}, 2, "", "does not exist"},
  {"ImageWithoutExpectedVersion_Usage", {"--simulate=bootloader", "flash", "--image",
   TV7R45_FIRMWARE_IMAGE_PATH}, 2, "", "--expect-version"},
  {"NoBoard", {"--simulate=app", "--simulate-fault", "unplug:0", "info"}, 3, "", "no TV7R45 board"},
  {"SeveralBoardsWithoutDevice_ListedNotGuessed", {"--simulate=app,app", "test"}, 3, "",
   "2 boards are present; choose one with --device PATH:\n  sim:/board0"},
  {"DeviceChoosesTheBoard", {"--simulate=app,bootloader", "--device", "sim:/board1", "info"}, 0,
   "sim:/board1  bootloader", ""},
  {"UnknownDevice", {"--simulate", "--device", "sim:/board7", "info"}, 3, "", "no board at sim:/board7"},
  {"TestOnTheBootloader", {"--simulate=bootloader", "test"}, 3, "", "runs its bootloader"},
  {"FlashOfAnApplication", {"--simulate", "flash"}, 3, "", "runs its application firmware"},
  {"RefusedModeSwitch", {"--simulate", "--simulate-fault", "refuse:set-mode", "test"}, 5, "",
   "did not switch to test mode"},
  {"RemovedMidTest", {"--simulate", "--simulate-fault", "unplug:60", "test", "--settle", "0"}, 5,
   "step  5/23", "was removed"},
  {"SilentMidTest", {"--simulate", "--simulate-fault", "refuse:port-read", "test", "--settle", "0"},
   5, "", "stopped answering"},
  {"FlashVerified", {"--simulate=bootloader", "flash"}, 0, "verified: sim:/board0 runs 1.0.9", ""},
  {"BootloaderNeverRestarts", {"--simulate=bootloader", "--simulate-fault", "no-restart", "flash",
   "--timeout", "1"}, 6, "", "stayed in its bootloader"},
  {"ComesBackWithAnotherVersion", {"--simulate=bootloader", "--simulate-fault",
   "update-version:1.0.8", "flash"}, 6, "", "came back with version 1.0.8, not 1.0.9"},
  {"UploadCutShort", {"--simulate=bootloader", "--simulate-fault", "unplug:100", "flash"}, 5, "",
   "stopped at"},
  {"HeldByAnotherProgram_Named", {"--simulate", "--simulate-fault", "held", "test"}, 7, "",
   "is in use by tv7r45 (pid "},
  {"OutputInWorkingMode", {"--simulate", "out", "5", "on"}, 5, "", "working mode"},
  {"OneIdForTwoBoards_NamesThem", {"--simulate=app,app", "test", "--all", "--dut-id", "SN7"}, 2,
   "", "one --dut-id for 2 boards would make them one unit; give each board its own with "
   "--dut-id PATH=ID, or take the ids from --dut-id-from serial:\n  sim:/board0  (serial "
   "EMU1000)\n  sim:/board1  (serial EMU1001)"},
  {"IdForNoBoardUnderTest", {"--simulate=app,app", "test", "--all", "--dut-id", "sim:/board0=A",
   "--dut-id", "sim:/board7=B"}, 2, "", "--dut-id sim:/board7=B names no board under test"},
  {"EmptyId", {"--simulate", "test", "--dut-id", ""}, 2, "", "not a unit's id: it is empty"},
  {"PathIdWithEscape_ByteNamedWhereTyped", {"--simulate", "test", "--dut-id",
   "sim:/board0=SN\x1B[2J"}, 2, "", "--dut-id: byte 0x1B at 15 is a control character"},
  {"IdTooLong", {"--simulate=bootloader", "flash", "--dut-id", std::string(65, 'A')}, 2, "",
   "not a unit's id: it is 65 bytes long; at most 64"},
  {"FlashIdForAnotherBoard", {"--simulate=bootloader", "flash", "--dut-id", "sim:/board7=F-1"}, 2,
   "", "names no board under test"},
  {"OneStepOneError_SaidInTheSingular", {"--simulate", "--simulate-fault", "break:13:2.4", "test",
   "--settle", "0", "--step", "13"}, 1, "summary  1 check, 1 error: fail", ""},
  {"SinceBeyondTheYearsHeld_Usage", {"history", "--history", "/nonexistent/h.sqlite", "--since",
   "2262-04-12"}, 2, "", "--since must be an ISO 8601 date or time of the years 1678 to 2261"},
  {"SinceNotADate_Usage", {"history", "--history", "/nonexistent/h.sqlite", "--since",
   "31.12.2026"}, 2, "", "not 31.12.2026"},
};
// clang-format on

TEST_P(CliExitCodeTest, ThroughTheProgram) {
  // This body runs for every table instantiated for CliExitCodeTest, the POSIX cases among them,
  // so a change here changes what those rows check too.
  const ExitCase& c = GetParam();
  const ProgramRun run = Cli(c.args);
  // Both streams are printed on a mismatch, since an unexpected code is usually explained by
  // whichever one the row did not mention.
  EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
  EXPECT_NE(run.out.find(c.in_out), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
}

// The prefix Table keeps these tests apart from other instantiations of the same suite, such as
// Posix, where a row's name could otherwise clash.
INSTANTIATE_TEST_SUITE_P(Table, CliExitCodeTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliProgram, EmptyImageFile_RefusedBeforeAnythingIsSent) {
  const std::string empty = Scratch("empty.bin");
  // Creates the file and closes it within the statement. The braces are needed: with parentheses
  // the line would declare a second variable named empty.
  std::ofstream{empty};
  const ProgramRun run =
      Cli({"--simulate=bootloader", "flash", "--image", empty, "--expect-version", "1.0.9"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("is empty"), std::string::npos) << run.err;
  // The word "sending" is what the program prints once an upload begins, so its absence shows that
  // the refusal came before anything reached the board.
  EXPECT_EQ(run.out.find("sending"), std::string::npos);
}

TEST(CliProgram, FlashWithoutTerminal_PercentLinesThenVerified) {
  const ProgramRun run = Cli({"--simulate=bootloader", "flash"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The newline belongs to the text searched for: where standard error is no terminal, progress
  // has to come as finished lines and not as one line redrawn in place.
  for (const char* line : {"] 10%\n", "] 50%\n", "] 100%\n"})
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
}

TEST(CliProgram, ManualActionsForScripts) {
  ProgramRun run = Cli({"--simulate", "mode", "test"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run = Cli({"--simulate", "read", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The masks are compared as text: eight hexadecimal digits after 0x, leading zeros kept.
  const auto read = nlohmann::json::parse(run.out);
  EXPECT_EQ(read["outputs"], "0x00000000");
  EXPECT_EQ(read["inputs1"], "0x0C1FFFFF");
  EXPECT_EQ(read["inputs2"], "0x000FFFFF");
}

TEST(CliProgram, ReportsReadBackAndTheJUnitFileValidates) {
  const std::string json_file = Scratch("report.json");
  const std::string junit_file = Scratch("report.xml");
  // The suffix @2 counts boards from 1, so the broken wire is on sim:/board1 alone and sim:/board0
  // passes. The ids are given in the opposite order to the boards, which shows that they are
  // matched by path and not by position.
  const ProgramRun run =
      Cli({"--simulate=app,app", "--simulate-fault", "break:4:1.7@2", "test", "--all", "--settle",
           "0", "--repeat", "2", "--dut-id", "sim:/board1=UNIT 8", "--dut-id", "sim:/board0=UNIT 7",
           "--json", json_file, "--junit", junit_file});
  // One failing board among several makes the exit code 1, even though the other board passed.
  ASSERT_EQ(run.exit_code, 1) << run.err;

  std::ifstream json_in(json_file);
  const auto report = nlohmann::json::parse(json_in);
  // Indexing comes next, so a report of another size has to end the test here.
  ASSERT_EQ(report.size(), 2u);
  const auto& good = report[0];
  const auto& bad = report[1];
  EXPECT_EQ(good["board"]["path"], "sim:/board0");
  EXPECT_EQ(good["board"]["firmware"], "application");
  EXPECT_EQ(good["board"]["app_version"], "1.0.7");
  EXPECT_EQ(good["board"]["serial"], "EMU1000");
  EXPECT_EQ(good["dut_id"], "UNIT 7");
  EXPECT_EQ(bad["dut_id"], "UNIT 8");
  EXPECT_EQ(good["settle_ms"], 0);
  EXPECT_EQ(good["coverage"], "loop");
  EXPECT_EQ(good["repetitions"], 2);
  EXPECT_EQ(good["result"], "pass");
  EXPECT_EQ(bad["result"], "fail");
  // The steps of all repetitions stand in one list: 23 steps of the plan times 2 repetitions.
  EXPECT_EQ(good["steps"].size(), 46u);
  // Index 3 is step 4 of the first repetition, as the list starts with step 1.
  const auto& step4 = bad["steps"][3];
  EXPECT_EQ(step4["n"], 4);
  EXPECT_EQ(step4["output"], "X2:B12(2)+X5:A10(3)");
  EXPECT_EQ(step4["input"], "X6:A24+X5:B18(7)");
  EXPECT_EQ(step4["result"], "fail");
  // The group is read twice in a step, at rest and with the output active. A good wire makes the
  // two readings differ; here they are the same, which is how the missing connection shows.
  EXPECT_EQ(step4["rest"]["inputs1"], "0x0C1FFFFF");
  EXPECT_EQ(step4["active"]["inputs1"], "0x0C1FFFFF") << "input 1.7 stayed quiet";
  EXPECT_FALSE(step4["rest"].contains("inputs2")) << "step 4 reads group 1 only";
  ASSERT_EQ(bad["diagnosis"].size(), 1u);
  EXPECT_EQ(bad["diagnosis"][0]["kind"], "no_signal");
  EXPECT_EQ(bad["diagnosis"][0]["inputs"][0]["pin"], "X5:B18");
  // The wire is broken in both repetitions, yet step 4 is named once: the finding gathers what all
  // of the board's runs showed.
  EXPECT_EQ(bad["diagnosis"][0]["steps"], nlohmann::json::array({4}));
  EXPECT_TRUE(good["diagnosis"].empty());
  // Both times are written in UTC, which the closing Z marks.
  for (const char* key : {"started", "finished"})
    EXPECT_TRUE(std::string(good[key]).ends_with("Z"));

  const JUnitReport junit = ReadJUnit(junit_file);
  ASSERT_TRUE(junit.loaded);
  EXPECT_EQ(junit.suites, 4) << "2 boards x 2 repetitions";
  ASSERT_EQ(junit.properties.size(), 4u);
  // Suites go board by board, and within a board repetition by repetition. Indexes 0 and 1 are the
  // two repetitions of sim:/board0, 2 and 3 those of sim:/board1, so 1 and 2 are the pair where
  // the unit changes.
  EXPECT_EQ(junit.properties[1].at("dut_id"), "UNIT 7");
  EXPECT_EQ(junit.properties[2].at("dut_id"), "UNIT 8");
  EXPECT_EQ(junit.properties[3].at("coverage"), "loop");
  EXPECT_EQ(junit.properties[3].at("repetitions"), "2");
  // A suite holds one repetition of the plan, so it has 23 tests and not 46. The last suite is the
  // second repetition on the broken board, where step 4 is the single failure.
  EXPECT_EQ(junit.last_tests, 23);
  EXPECT_EQ(junit.last_failures, 1);
  EXPECT_NE(junit.last_failure_message.find("X5:B18"), std::string::npos)
      << "the failure names its finding";
  EXPECT_TRUE(JUnitMeetsSchema(junit_file)) << "the usual JUnit schema";
}

#if TV7R45_HISTORY_STORE  // a build without a store keeps no history
// Each run of a unit is its next attempt, counted from the runs the store holds; where and by
// whom it was made reaches the reports and the records alike.
TEST(CliProgram, StationOperatorAndAttempt_InReportsAndRecords) {
  const std::string store = Scratch("origin.sqlite");
  std::filesystem::remove(store);
  // Asked for at run time, as the default station comes from the host the test runs on and cannot
  // be written into the table.
  const std::string station = StationName();
  struct Case {
    const char* name;
    // Added after the subcommand's name. That suits --station and --operator, which must stand
    // there, and --simulate-fault, which may stand on either side.
    std::vector<std::string> options;  // besides the store, the unit and the reports
    int exit_code;
    std::optional<std::string> station;  // none: the host name's
    std::optional<std::string> operator_name;
    int attempt;
  };
  // The order of the rows is part of the test. They share one store and one unit, so the attempts
  // run 1, 2, 3, and the failed second run counts towards the third like any other.
  const std::vector<Case> cases{
      {"FirstRun", {"--station", "линия 2", "--operator", "Иванова"}, 0, "линия 2", "Иванова", 1},
      {"FailedRetest",
       {"--simulate-fault", "break:4:1.7", "--operator", "Петров"},
       1,
       {},
       "Петров",
       2},
      {"NothingSaid", {}, 0, {}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json_file = Scratch(std::string(c.name) + ".json");
    const std::string junit_file = Scratch(std::string(c.name) + ".xml");
    std::vector<std::string> args{"--simulate", "--history", store,      "test",
                                  "--settle",   "0",         "--dut-id", "U-9",
                                  "--json",     json_file,   "--junit",  junit_file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = Cli(args);
    ASSERT_EQ(run.exit_code, c.exit_code) << run.err;
    // The program mentions the attempt on standard error when the store cannot tell it. Here the
    // store answers, so the word must not turn up.
    EXPECT_EQ(run.err.find("attempt"), std::string::npos) << run.err;
    std::ifstream json_in(json_file);
    const auto report = nlohmann::json::parse(json_in)[0];
    EXPECT_EQ(report["station"], c.station.value_or(station));
    // Both arms are made into JSON values so that the conditional has one type. An operator who
    // was not named is a JSON null, not an empty text.
    EXPECT_EQ(report["operator"],
              c.operator_name ? nlohmann::json(*c.operator_name) : nlohmann::json(nullptr));
    EXPECT_TRUE(report["slot"].is_null());
    EXPECT_EQ(report["attempt"], c.attempt);
    const JUnitReport junit = ReadJUnit(junit_file);
    ASSERT_TRUE(junit.loaded);
    ASSERT_EQ(junit.properties.size(), 1u);
    EXPECT_EQ(junit.properties[0].at("station"), c.station.value_or(station));
    // JUnit properties have no null, so a missing operator is a property that is present with an
    // empty value. at() throws if the property is left out altogether.
    EXPECT_EQ(junit.properties[0].at("operator"), c.operator_name.value_or(""));
    EXPECT_EQ(junit.properties[0].at("slot"), "");
    EXPECT_EQ(junit.properties[0].at("attempt"), std::to_string(c.attempt));
    EXPECT_TRUE(JUnitMeetsSchema(junit_file));
  }
  // --history stands before the subcommand here and after it in other tests; the program takes
  // both.
  ProgramRun listed = Cli({"--history", store, "history", "--dut-id", "U-9", "--json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto runs = nlohmann::json::parse(listed.out)["runs"];
  ASSERT_EQ(runs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Turns the listing round to match the table: with three rows, i = 0 reads runs[2], the first
    // run made.
    const auto& record = runs[cases.size() - 1 - i];  // newest first
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(record["attempt"], cases[i].attempt);
    EXPECT_EQ(record["station"], cases[i].station.value_or(station));
    EXPECT_EQ(record["operator"], cases[i].operator_name ? nlohmann::json(*cases[i].operator_name)
                                                         : nlohmann::json(nullptr));
  }

  // A flash: its document and its record carry the same; no attempt, as a flash is no run.
  const ProgramRun flashed = Cli({"--simulate=bootloader", "--history", store, "flash", "--dut-id",
                                  "U-9", "--station", "L3", "--operator", "Сидоров", "--json"});
  ASSERT_EQ(flashed.exit_code, 0) << flashed.err;
  const auto document = nlohmann::json::parse(flashed.out);
  EXPECT_EQ(document["result"], "verified");
  EXPECT_EQ(document["dut_id"], "U-9");
  EXPECT_EQ(document["station"], "L3");
  EXPECT_EQ(document["operator"], "Сидоров");
  EXPECT_TRUE(document["slot"].is_null());
  EXPECT_TRUE(document["attempt"].is_null());
  EXPECT_TRUE(document["version_before"].is_null()) << "in its bootloader from the start";
  // Compared with each other and not with a number, so that this check holds whatever version the
  // built-in image has.
  EXPECT_EQ(document["found_version"], document["expected_version"]);
  listed = Cli({"--history", store, "history", "--flashes", "--csv"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The header is searched together with its line end, which fixes these four as the last columns
  // and CR LF as the end of a line.
  EXPECT_NE(listed.out.find(",message,operator,slot,attempt\r\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(",L3,"), std::string::npos) << listed.out;
  // The last four fields of the row: the message, the operator, then slot and attempt. The two
  // that are null in the JSON document are left empty in CSV, but their commas stay so that the
  // columns keep their places.
  EXPECT_NE(listed.out.find(",verified,Сидоров,,\r\n"), std::string::npos) << listed.out;
}

// A store that cannot say how many runs a unit has costs the attempt and one line, nothing else.
TEST(CliProgram, StoreThatCannotAnswer_AttemptUnknown_RunGoesOn) {
  const std::string not_a_store = Scratch("not_a_store.sqlite");
  // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
  // disk before the program opens the file.
  std::ofstream(not_a_store) << "these bytes are no database, and never were one\n";
  const ProgramRun run = Cli({"--simulate", "--history", not_a_store, "test", "--settle", "0",
                              "--dut-id", "U-10", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out)[0];
  EXPECT_EQ(report["result"], "pass");
  EXPECT_TRUE(report["attempt"].is_null());
  const std::string said = "the attempt of U-10 is not known: ";
  const std::size_t at = run.err.find(said);
  ASSERT_NE(at, std::string::npos) << run.err;
  // The search starts one character past the first hit, so it can find nothing but a second copy
  // of the line.
  EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << "said once";
  // The same file cannot take the record either. The text stops before it says what became of the
  // record, so both outcomes match: waiting in the spool or lost.
  EXPECT_NE(run.err.find("the record of the run on sim:/board0"), std::string::npos) << run.err;
}

// history summary's options and exit codes, on a store that the program filled: a pass and a
// run with a broken wire, both on emulated boards.
TEST(CliHistorySummary, OptionsAndExitCodes) {
  const std::string store = Scratch("summary.sqlite");
  std::filesystem::remove(store);
  // Asserted, since the counts expected below hold only if this unit passed and the next one
  // failed.
  ASSERT_EQ(
      Cli({"--simulate", "--history", store, "test", "--settle", "0", "--dut-id", "S-1"}).exit_code,
      0);
  ASSERT_EQ(Cli({"--simulate", "--simulate-fault", "break:13:2.4", "--history", store, "test",
                 "--settle", "0", "--dut-id", "S-2"})
                .exit_code,
            1);
  const std::vector<std::string> summary{"--history", store, "history", "summary"};
  // Puts the shared words in front of a row's own. more is taken by value, so the lambda changes
  // its own copy and summary stays as it is for the next row.
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), summary.begin(), summary.end());
    return more;
  };
  // The expected figures follow from the two runs: S-1 passed on its first run and S-2 did not, so
  // one unit counts as passed first time, and the table of failing steps starts with step 13. Both
  // runs were on emulated boards, which is why the rows that need figures ask for
  // --include-simulated.
  const ExitCase cases[] = {
      {"OnBoardsOnly_NothingCounted", with({}), 0, "on boards (simulated left out)", ""},
      {"SimulatedIncluded_Json", with({"--include-simulated", "--json"}), 0,
       "\"first_pass_units\": 1", ""},
      {"FailingStepsAsCsv", with({"--include-simulated", "--csv", "--table", "steps"}), 0,
       "step,output,input,units,runs,unit_ids,fixtures\r\n13,", ""},
      {"ByWeek", with({"--include-simulated", "--by", "week", "--table", "yield"}), 0, "WEEK (UTC)",
       ""},
      {"UnknownGrouping_Usage", with({"--by", "month"}), 2, "", "--by"},
      {"SinceNotADate_Usage", with({"--since", "yesterday"}), 2, "",
       "--since must be an ISO 8601 date or time"},
      {"WindowEndsAtItsStart_Usage", with({"--since", "2026-12-01", "--until", "2026-12-01"}), 2,
       "", "must be later than --since"},
      {"TwoDocuments_Usage", with({"--json", "--csv"}), 2, "", "choose one of --json and --csv"},
      {"TableOfJson_Usage", with({"--json", "--table", "wear"}), 2, "", "--table chooses"},
      {"UnknownTable_Usage", with({"--table", "bogus"}), 2, "", "--table"},
      {"WearOfOneUnit_Usage", with({"--wear-after", "1"}), 2, "", "must be at least 2"},
      {"ListingOption_Usage", with({"--limit", "5"}), 2, "",
       "--limit chooses records of a listing"},
      {"NoHistory_Usage", with({"--no-history"}), 2, "", "no history to sum up"},
      {"StoreMissing",
       {"--history", Scratch("none.sqlite"), "history", "summary"},
       8,
       "",
       "does not exist"},
  };
  // The rows only read the store, so they can run in any order, but they do need the two runs made
  // above.
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_NE(run.out.find(c.in_out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.in_err), std::string::npos) << run.err;
  }
}
#endif

TEST(CliProgram, IdsFromSerialNumbers_EachBoardItsOwn) {
  // --no-history keeps this run away from the user's own store, as no --history is given here.
  const ProgramRun run = Cli({"--simulate=app,app", "--no-history", "test", "--all", "--settle",
                              "0", "--dut-id-from", "serial", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0]["dut_id"], "EMU1000");
  EXPECT_EQ(report[1]["dut_id"], "EMU1001");
}

// With - for a document, standard output carries that document alone (it parses whole) and the
// human lines go to standard error.
TEST(CliProgram, DashDocuments_StandardOutputIsTheDocumentAlone) {
  const std::string store = Scratch("dash_documents.sqlite");
  std::filesystem::remove(store);
  // Gives the store one run, so that the history rows below have something to list and to export.
  // It also leaves nothing waiting, which is why the sync row can expect 0 records sent.
  ASSERT_EQ(Cli({"--simulate", "--history", store, "test", "--settle", "0"}).exit_code, 0);
  enum class Document { Json, JUnit };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Document document;
    const char* human;  // a human line's text, on standard error only
  };
  // Not const, unlike the other tables, because the rows that need a store are added afterwards
  // when the build has one.
  std::vector<Case> cases{
      {"TestJson",
       {"--simulate", "--no-history", "test", "--settle", "0", "--json", "-"},
       Document::Json,
       "summary  23 checks"},
      {"TestJUnit",
       {"--simulate", "--no-history", "test", "--settle", "0", "--junit", "-"},
       Document::JUnit,
       "summary  23 checks"},
      {"TestJUnitBesideJsonFile",
       {"--simulate", "--no-history", "test", "--settle", "0", "--junit", "-", "--json",
        Scratch("dash_documents.json")},
       Document::JUnit,
       "step  1/23"},
      {"ListJson",
       {"--simulate", "list", "--json", "-"},
       Document::Json,
       "sim:/board0  application"},
      {"InfoJson", {"--simulate", "info", "--json", "-"}, Document::Json, "inputs1 0x0C1FFFFF"},
  };
#if TV7R45_HISTORY_STORE  // a build without a store keeps no history
  cases.insert(
      cases.end(),
      {
          {"HistoryJson", {"history", "--history", store, "--json", "-"}, Document::Json, ""},
          {"HistoryJUnit", {"history", "--history", store, "--junit", "-"}, Document::JUnit, ""},
          {"HistorySyncJson",
           {"history", "sync", "--history", store, "--json", "-"},
           Document::Json,
           "history sync: 0 records sent"},
      });
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = Cli(c.args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find(c.human), std::string::npos) << run.err;
    // An empty text is found at position 0 of any string, so the check that it is absent makes
    // sense only for a row that names a human line.
    if (*c.human != '\0') {
      EXPECT_EQ(run.out.find(c.human), std::string::npos) << run.out;
    }
    if (c.document == Document::Json) {
      // With false as the last argument a syntax error gives a discarded value instead of an
      // exception, so the failure is reported with the output that caused it. The parser takes the
      // whole text, and so a human line before or after the document would make it fail.
      EXPECT_FALSE(nlohmann::json::parse(run.out, nullptr, false).is_discarded()) << run.out;
    } else {
      EXPECT_TRUE(run.out.starts_with("<?xml")) << run.out;
      const std::string file = Scratch("dash_documents.xml");
      // ReadJUnit and the validator take a path, so the captured output goes through a file. The
      // temporary stream closes it before they read, and binary mode keeps its line ends as they
      // were.
      std::ofstream(file, std::ios::binary) << run.out;
      EXPECT_TRUE(ReadJUnit(file).loaded);
      EXPECT_TRUE(JUnitMeetsSchema(file));
    }
  }
}

// A report that cannot be written is found before any board is touched: nothing is tested or
// recorded, so a script that tests again on 2 records the unit once.
TEST(CliProgram, ReportsThatCannotBeWritten_RefusedBeforeTheBoard) {
  const std::string store = Scratch("unwritable_reports.sqlite");
  // The scratch folder itself, given where a file is expected.
  const std::string folder = Scratch("");
  // The folder in this path is never made. The program is expected to report that, not to create
  // it.
  const std::string no_folder = Scratch("no_such_folder/r.json");
  struct Case {
    const char* name;
    const char* board;              // the emulated board's firmware
    std::vector<std::string> args;  // after the store
    std::string path;
  };
  const std::vector<Case> cases{
      {"TestJsonAFolder", "--simulate", {"test", "--settle", "0", "--json", folder}, folder},
      {"TestJsonNoFolder", "--simulate", {"test", "--settle", "0", "--json", no_folder}, no_folder},
      {"TestJUnitNoFolder",
       "--simulate",
       {"test", "--settle", "0", "--json", "-", "--junit", no_folder},
       no_folder},
      {"FlashJsonNoFolder", "--simulate=bootloader", {"flash", "--json", no_folder}, no_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store goes before each case, so that its absence afterwards says something about this
    // run and not an earlier one.
    std::filesystem::remove(store);
    std::vector<std::string> args{c.board, "--history", store};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Cli(args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("cannot write " + c.path), std::string::npos) << run.err;
    // Holds for the row with --json - too: standard output could have been written, but the run is
    // refused because of the other report.
    EXPECT_EQ(run.out, "") << "no board was tested or flashed";
    EXPECT_FALSE(std::filesystem::exists(store)) << "nothing was recorded";
  }
}

// An image file is refused by what it is before it is read, and by what reading finds; a file
// that names a huge size (sparse, nothing on disk) is refused at once, its size named.
TEST(CliFlash, ImageFiles_TakenOrRefusedWithTheReason) {
  namespace fs = std::filesystem;
  // A file of `size` bytes, written, or left sparse with resize_file.
  const auto file_of = [](const char* name, std::uintmax_t size, bool sparse) {
    // Returns the path, so that a row can make its file in the place where it names it. All the
    // files are made while the table is built, before the first is loaded.
    const std::string path = Scratch(name);
    fs::remove(path);
    std::ofstream out(path, std::ios::binary);
    if (!sparse)
      out << std::string(static_cast<std::size_t>(size), '\x5A');
    // Closed explicitly: the sparse branch changes the size next, and the loader needs all the
    // bytes on disk.
    out.close();
    if (sparse)
      fs::resize_file(path, size);
    return path;
  };
  struct Case {
    const char* name;
    std::string path;
    const char* refusal;  // nullptr: taken
  };
  // The limit itself is allowed: 1048576 bytes are taken and 1048577 refused. The sparse file is 4
  // << 30 = 4294967296 bytes, computed in std::uintmax_t because the shift would overflow an int.
  const Case cases[] = {
      {"OneByte", file_of("one.bin", 1, false), nullptr},
      {"AtTheLimit", file_of("limit.bin", kMaxImageFileBytes, false), nullptr},
      {"OneByteOverTheLimit", file_of("over.bin", kMaxImageFileBytes + 1, false),
       "is 1048577 bytes, larger than the 1048576 bytes an image may have"},
      {"SparseFourGiB", file_of("sparse.bin", std::uintmax_t{4} << 30, true),
       "is 4294967296 bytes, larger than the 1048576 bytes"},
      {"Empty", file_of("empty.bin", 0, false), "is empty"},
      {"Folder", Scratch(""), "is a directory"},
      {"Missing", Scratch("no such image.bin"), "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult<std::vector<std::uint8_t>> loaded = LoadImageFile(c.path);
    // The refusal is null for a file that is taken, so a mismatch has to end the test before
    // find() is handed a null pointer.
    ASSERT_EQ(loaded.ok(), c.refusal == nullptr) << (loaded ? "" : loaded.error().message);
    if (loaded) {
      EXPECT_EQ(loaded.value().size(), fs::file_size(c.path));
    } else {
      EXPECT_EQ(loaded.error().code, ExitCode::Usage);
      EXPECT_NE(loaded.error().message.find(c.refusal), std::string::npos)
          << loaded.error().message;
    }
  }
}

TEST(CliFlash, StopWhileReadingAnImage_InterruptedNothingSent) {
  // The request is a state shared by the whole process, not an argument, so it stands before the
  // load begins, as if Ctrl-C had come just then.
  RequestStop();
  const CliResult<std::vector<std::uint8_t>> loaded = LoadImageFile(TV7R45_FIRMWARE_IMAGE_PATH);
  // Withdrawn before the first assertion. ASSERT_FALSE returns from the test when it fails, and a
  // request left standing would interrupt the tests that follow.
  RequestStop(false);
  ASSERT_FALSE(loaded.ok());
  // The code tells the stop apart from a bad file, which would be a usage error.
  EXPECT_EQ(loaded.error().code, ExitCode::Interrupted);
  EXPECT_NE(loaded.error().message.find("nothing was sent"), std::string::npos);
}

// What a flash found before: the application a board was seen running while the flash waited
// for it to enter its bootloader, none for a board in its bootloader from the start.
TEST(CliFlash, VersionBefore_TheApplicationSeenWhileWaiting) {
  // Restarts the board into its bootloader at the first wait, as an operator would.
  class RestartIntoBootloader final : public DeviceEventSource {
   public:
    // Keeps a reference to the board, so the emulated platform that owns it has to outlive this
    // object. Nothing is pending for a board that starts in its bootloader.
    explicit RestartIntoBootloader(BoardEmulator& board)
        : board_(board), pending_(board.kind() != FirmwareKind::Bootloader) {}
    // Ignores the timeout and answers at once with an insertion, so the 30 seconds allowed below
    // cost no real time. The restart happens on the first call alone, as pending_ is cleared after
    // it; restarting again later would disturb the upload.
    std::optional<TDeviceOperation> wait(std::chrono::milliseconds) override {
      if (pending_)
        board_.restart(FirmwareKind::Bootloader);
      pending_ = false;
      return doInsert;
    }

   private:
    BoardEmulator& board_;
    bool pending_;
  };
  struct Case {
    FirmwareKind first;
    std::optional<std::uint32_t> version_before;
  };
  // The two ways a flash can start. A board seen in its application has a version to report, while
  // one in its bootloader from the start gives nullopt.
  const Case cases[] = {
      {FirmwareKind::MarkedApplication, BoardEmulator::kDefaultAppVersion},
      {FirmwareKind::Bootloader, std::nullopt},
  };
  const std::vector<std::uint8_t> image(100, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first));
    EmulatedHidPlatform hid;
    // Declared after hid, so it is destroyed first and the binding does not outlast the platform
    // it points at.
    ScopedHidBinding binding{hid};
    const auto id = hid.add_board(c.first);
    RestartIntoBootloader events(hid.board(id));
    Console quiet(false, true);
    FlashSettings settings;
    settings.image = image;
    // Has to be the version the emulated board comes back with after an update. Any other would
    // end the flash as a version mismatch and not as a success.
    settings.expected_version = BoardEmulator::kDefaultUpdateVersion;
    // Without this time to wait, the row that starts in the application would be refused, since a
    // flash needs the board in its bootloader.
    settings.wait = std::chrono::seconds(30);
    // A plain id without a path is enough, as there is one board.
    settings.dut_ids = {{{"", "F-1"}}};
    const FlashReport report = RunFlash(settings, events, quiet);
    // Asserted, as the fields below describe a flash that went through.
    ASSERT_FALSE(report.failure) << report.failure->message;
    EXPECT_EQ(report.dut_id, "F-1");
    EXPECT_EQ(report.version_before, c.version_before);
    EXPECT_EQ(report.found_version, BoardEmulator::kDefaultUpdateVersion);
  }
}

// The same, looked at on the board itself: the emulator after the run.
TEST(CliSelfTest, StopMidRun_OutputsOffAndWorkingMode) {
  EmulatedHidPlatform hid;
  ScopedHidBinding binding{hid};
  const auto id = hid.add_board();
  // Stops while a step's outputs are on: step 3's rest check comes after step 2's verdict.
  RequestStop(false);
  const TestReport report =
      RunSelfTest({hid.path(id), ""}, {std::nullopt, 1, std::chrono::milliseconds(0), ""},
                  [&](const StepRecord& step) {
                    // Called with the record of a finished step, so the request falls between two
                    // steps and takes effect in the one after.
                    if (step.n == 2)
                      RequestStop();
                  });
  // Withdrawn before the checks, so that a failing one cannot leave the request standing for later
  // tests.
  RequestStop(false);
  EXPECT_TRUE(report.interrupted);
  EXPECT_EQ(report.outcome, RunResult::Aborted);
  // Read from the emulator and not from the report: the run must really have switched the outputs
  // off and left test mode, not just said so.
  EXPECT_EQ(hid.board(id).outputs(), 0u);
  EXPECT_FALSE(hid.board(id).in_test_mode());
  // A stopped run must also give the device back; a handle left open would keep the board in use.
  EXPECT_EQ(hid.open_handle_count(), 0);
}

}  // namespace
