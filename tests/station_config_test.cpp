// The station's config file as the command line reads it: each kind of key, the command line
// over the file, and every way a file is refused with its line and key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace {

namespace fs = std::filesystem;

// A config file of the test's own, in its own folder.
std::string ConfigFile(const std::string& text) {
  // The path is the same on each call, so a second call replaces the first one's file. The file
  // name counts too: the refusals below are looked for as "station.toml:2: ...".
  const fs::path folder = fs::path(testing::TempDir()) / "tv7r45_station_config";
  fs::create_directories(folder);
  const fs::path path = folder / "station.toml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the parser opens it.
  std::ofstream(path, std::ios::trunc) << text;
  return path.string();
}

// Holds its own copies of what the parser returned and wrote, since the streams and argument
// strings end with Station().
struct Parsed {
  CliOptions options;
  std::string out;
  std::string err;
};

// tv7r45-cli station --config FILE, then the arguments.
Parsed Station(const std::string& config, std::vector<std::string> args = {}) {
  std::vector<std::string> words{"tv7r45-cli", "station", "--config", ConfigFile(config)};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers borrow from the strings in words, so words must be complete first: a later insert
  // could move the strings and leave the pointers dangling. No null pointer ends the array; its
  // size goes along as the count.
  std::vector<const char*> argv;
  for (const std::string& word : words)
    argv.push_back(word.c_str());
  std::ostringstream out, err;
  Parsed parsed;
  parsed.options = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(StationConfig, EachKindOfKey_ReachesItsOption) {
  const Parsed parsed = Station(R"(
station = "line1-st3"
operator = "Иванова"
wear-after = 4
settle = 0
no-history = true
allow-image = ["aa", "bb"]
dut-id-from = "serial"

[slots]
A = "pci-0000:00:14.0-usb-0:2.1:1.0"
B = "sim-usb-2"

[events]
file = "/var/log/tv7r45/line1.jsonl"
)");
  ASSERT_FALSE(parsed.options.exit_code) << parsed.err;
  const CliOptions& o = parsed.options;
  EXPECT_EQ(o.command, Subcommand::Station);
  EXPECT_EQ(o.station, "line1-st3");
  EXPECT_EQ(o.operator_name, "Иванова");
  EXPECT_EQ(o.wear_after, 4);
  EXPECT_EQ(o.settle_ms, 0);
  EXPECT_TRUE(o.no_history);
  EXPECT_EQ(o.allow_images, (std::vector<std::string>{"aa", "bb"}));
  EXPECT_EQ(o.station_ids, "serial");
  // Each entry of the [slots] table is joined to NAME=port, the form that --slot takes.
  EXPECT_EQ(o.slots, (std::vector<std::string>{"A=pci-0000:00:14.0-usb-0:2.1:1.0", "B=sim-usb-2"}));
  EXPECT_EQ(o.events, "/var/log/tv7r45/line1.jsonl");
}

// A URI with a user but no password is accepted, and the location key of [store] fills the same
// option as a top-level history key.
TEST(StationConfig, StoreWithoutPassword_IsTheHistoryLocation) {
  const Parsed parsed = Station("[store]\nlocation = \"postgresql://station@db/tv7r45\"\n");
  ASSERT_FALSE(parsed.options.exit_code) << parsed.err;
  EXPECT_EQ(parsed.options.history, "postgresql://station@db/tv7r45");
}

TEST(StationConfig, CommandLine_WinsOverTheFile) {
  const Parsed parsed = Station("wear-after = 4\nstation = \"file\"\n[slots]\nA = \"p1\"\n",
                                {"--wear-after", "6", "--slot", "B=p2"});
  ASSERT_FALSE(parsed.options.exit_code) << parsed.err;
  EXPECT_EQ(parsed.options.wear_after, 6);
  // One --slot replaces the file's whole table: A=p1 is dropped, not merged with B=p2. The station
  // name, given only in the file, stays.
  EXPECT_EQ(parsed.options.slots, std::vector<std::string>{"B=p2"});
  EXPECT_EQ(parsed.options.station, "file");
}

struct BadCase {
  const char* name;
  const char* config;
  const char* message;
};

TEST(StationConfig, BadFiles_RefusedWithExit2NamingLineAndKey) {
  // A key inside a table is reported under its joined name, so retries in [hook] becomes
  // hook-retries. In SetTwice the line named is 3, where the second value stands, not 1, where the
  // first does.
  const BadCase cases[] = {
      {"UnknownKey", "station = \"a\"\nstatoin = \"b\"\n", "station.toml:2: statoin: unknown key"},
      {"UnknownTableKey", "[hook]\nretries = 3\n", "station.toml:2: hook-retries: unknown key"},
      {"NumberAsText", "wear-after = \"three\"\n", "station.toml:1: wear-after: must be a number"},
      {"TextAsNumber", "operator = 7\n", "station.toml:1: operator: must be a string"},
      {"FlagAsText", "no-history = \"yes\"\n", "no-history: must be true or false"},
      {"ListForOneValue", "station = [\"a\", \"b\"]\n", "station: takes one value, not a list"},
      {"OptionRefusesValue", "wear-after = 1\n", "station.toml:1: wear-after: --wear-after"},
      {"ChoiceRefused", "dut-id-from = \"air\"\n", "dut-id-from: "},
      {"SlotPortNotText", "[slots]\nA = 5\n", "station.toml:2: slots.A: must be the slot's port"},
      {"TableTooDeep", "[events.more]\nfile = \"x\"\n", "tables go one deep"},
      {"SetTwice", "history = \"a.sqlite\"\n[store]\nlocation = \"b.sqlite\"\n",
       "station.toml:3: history: is set twice"},
      {"PasswordInUri", "[store]\nlocation = \"postgresql://op:secret@db/tv7r45\"\n",
       "station.toml:2: history: holds a password"},
      {"PasswordKeyword", "history = \"host=db dbname=tv7r45 password=secret\"\n",
       "holds a password"},
      {"ConfigInConfig", "config = \"other.toml\"\n", "config: unknown key"},
      {"NotToml", "station = \"a\nb\"\n", "station.toml:1: "},
  };
  for (const BadCase& c : cases) {
    const Parsed parsed = Station(c.config);
    EXPECT_EQ(parsed.options.exit_code, 2) << c.name;
    EXPECT_NE(parsed.err.find(c.message), std::string::npos) << c.name << ": " << parsed.err;
    // Two rows carry the password "secret". The refusal must say that there is one without
    // repeating it, because error text ends up on screens and in logs.
    EXPECT_EQ(parsed.err.find("secret"), std::string::npos) << c.name << ": " << parsed.err;
  }
}

TEST(StationConfig, FileThatIsNoRegularFile_Refused) {
  // The root folder exists, so the refusal has to come from its kind and not from a missing file.
  const char* argv[] = {"tv7r45-cli", "station", "--config", "/"};
  std::ostringstream out, err;
  const CliOptions o = ParseCliOptions(4, argv, out, err);
  EXPECT_EQ(o.exit_code, 2);
  EXPECT_NE(err.str().find("is not a regular file"), std::string::npos) << err.str();
}

TEST(StationConfig, CheckConfig_SaysEachSettingAndWhereItComesFrom) {
  const Parsed parsed =
      Station("wear-after = 4\n\n[store]\nlocation = \"postgresql://station@db/tv7r45\"\n",
              {"--check-config", "--operator", "Петрова"});
  ASSERT_FALSE(parsed.options.exit_code) << parsed.err;
  EXPECT_TRUE(parsed.options.check_config);
  const std::string& said = parsed.options.effective_settings;
  // Cuts out the line that starts with key. The newline before and the blank after keep a longer
  // key from matching, and a key on the very first line is not found. In "x\nsettle 20\n" at is 1
  // and the next newline 11, so 11 - 1 - 1 = 9 characters are taken. A missing key gives an empty
  // string, which fails the expectations below.
  const auto line_of = [&](const std::string& key) {
    const std::size_t at = said.find("\n" + key + " ");
    return at == std::string::npos ? std::string()
                                   : said.substr(at + 1, said.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(said.find("config  "), std::string::npos) << said;
  EXPECT_NE(line_of("wear-after").find("4"), std::string::npos) << said;
  EXPECT_NE(line_of("wear-after").find("(file, line 1)"), std::string::npos) << said;
  EXPECT_NE(line_of("history").find("(file, line 4)"), std::string::npos) << said;
  EXPECT_NE(line_of("operator").find("Петрова"), std::string::npos) << said;
  EXPECT_NE(line_of("operator").find("(flag)"), std::string::npos) << said;
  EXPECT_NE(line_of("settle").find("20"), std::string::npos) << said;
  EXPECT_NE(line_of("settle").find("(default)"), std::string::npos) << said;
}

}  // namespace
