// The station's config file (TOML): every option of `station` and of the whole program as a key
// named as the option without its dashes, so that an option added to the command line is a key
// of the file at once. A table [T] holds the options --T-KEY (a few tables also a main key:
// kConfigTableKeys); [slots] holds NAME = "PORT" for --slot NAME=PORT; an option that may be
// given again takes a list. What the command line gives wins over the file.
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "cli/cli_result.h"

// The file a station reads when no --config names another, if it is there; Windows has no
// such place, and takes only --config.
#ifdef _WIN32
inline constexpr char kDefaultStationConfig[] = "";
#else
inline constexpr char kDefaultStationConfig[] = "/etc/tv7r45/station.toml";
#endif
// A config is a page of settings: anything larger is not one.
inline constexpr std::size_t kMaxStationConfigBytes = 64 * 1024;

// A table's main key: [store] location = ... is --history.
struct ConfigTableKey {
  std::string_view table;
  std::string_view key;
  std::string_view option;  // without its dashes
};
inline constexpr std::array kConfigTableKeys{
    ConfigTableKey{"store", "location", "history"},
    ConfigTableKey{"events", "file", "events"},
    ConfigTableKey{"hook", "command", "hook"},
};
// The table of named slots: NAME = "PORT".
inline constexpr char kConfigSlotsTable[] = "slots";
inline constexpr char kSlotOption[] = "slot";
// The config's own options, which the file cannot hold.
inline constexpr char kConfigOption[] = "config";
inline constexpr char kCheckConfigOption[] = "check-config";

// The options the file gave, with the line of each.
struct StationConfig {
  std::string path;  // empty: no file was read
  std::map<const CLI::Option*, int> lines;
};

// Reads the file and gives each of its settings to the option it names, unless the command
// line gave that option; options are those of station and of program (minus help, version and
// the config's own). A usage failure "FILE:LINE: key: why" for a key that names no option, a
// value of the wrong type or one the option refuses, a password in the store's location, and a
// file that is missing, no regular file or larger than kMaxStationConfigBytes.
CliResult<StationConfig> ApplyStationConfig(const std::string& path, CLI::App& program,
                                            CLI::App& station);

// What the station would run with: one line a setting, "KEY = VALUE  (from)", where from is the
// file's line, the command line or the default; passwords of the store's location masked.
std::string EffectiveSettings(const StationConfig& config, CLI::App& program, CLI::App& station);
