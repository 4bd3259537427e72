// The command line of tv7r45-cli: subcommands, their options, and the options every
// subcommand takes (before or after its name).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/board_traffic.h"
#include "cli/dut_ids.h"
#include "cli/station_ids.h"
#include "device/firmware_kind.h"

// Units in a row in one slot that must show the same finding before the harness is suspected.
inline constexpr int kDefaultWearAfter = 3;
// How long a station's hook may run before it is killed (--hook-timeout), and the most it may be
// given.
inline constexpr int kDefaultHookTimeoutS = 10;
inline constexpr int kMaxHookTimeoutS = 3600;

// How often the dashboard's open page reads the figures again, unless told.
inline constexpr int kDefaultDashboardRefresh = 60;

enum class Subcommand {
  List,
  Info,
  Test,
  Flash,
  Mode,
  Out,
  Read,
  Watch,
  History,
  HistorySync,
  HistoryMigrate,
  HistorySummary,
  Station,
  Dashboard,
};

struct CliOptions {
  Subcommand command = Subcommand::List;

  // Everywhere.
  std::string device;                  // --device PATH: the board to act on
  std::optional<std::string> json;     // --json [FILE]: "-" for standard output
  std::vector<FirmwareKind> simulate;  // --simulate[=KIND,...], in order; empty: real devices
  int simulate_delay_ms = 0;
  std::vector<std::string> simulate_faults;
  ReplayOptions replay;           // --simulate-replay FILE, --simulate-replay-mode
  TraceOptions trace;             // --trace FILE, --trace-max-bytes
  std::string simulate_scenario;  // --simulate-scenario FILE: an emulated shift; empty for none
  std::string history;            // --history URI: the store to use; empty: the default one
  bool no_history = false;        // --no-history: keep nothing

  // test
  bool all = false;
  std::optional<int> step;
  int repeat = 1;
  int settle_ms = 20;
  std::string junit;

  // test, flash: the units' ids (--dut-id, --dut-id-from), read and checked
  DutIdChoice dut_ids;

  // Subcommands that make runs or flashes: where and by whom (AddOriginOptions), each checked
  // as a unit's id is.
  std::optional<std::string> station;        // --station NAME; none: the host name
  std::optional<std::string> operator_name;  // --operator NAME

  // flash
  std::string image;           // empty: the embedded image
  std::string expect_version;  // empty: the embedded image's version
  std::optional<int> wait_s;   // wait this long for a board to enter its bootloader
  int timeout_s = 20;          // for the board to come back after the upload

  // station (and --image, --expect-version, --timeout, --settle)
  std::vector<std::string> slots;         // --slot NAME=PORT, as given
  std::vector<std::string> allow_images;  // --allow-image SHA256[,SHA256...]
  std::string events;                     // --events FILE|-: empty for none
  std::string hook;                       // --hook CMD: run for every verdict; empty for none
  int hook_timeout_s = kDefaultHookTimeoutS;
  int wear_after = kDefaultWearAfter;
  std::string station_ids;  // --dut-id-from: "serial", "scan", or empty for none
  int scan_expiry_s = static_cast<int>(kDefaultScanExpiry.count());  // --scan-expiry SECONDS
  std::string language = "ru";     // --language: the station screen's (kScreenLanguageWords)
  bool check_config = false;       // --check-config: say what the station would run with, and end
  std::string effective_settings;  // what --check-config says: each setting and where it is from

  // history
  std::string dut_id;  // only this unit's records
  std::string since;
  std::string result;
  int limit = 20;
  bool csv = false;
  std::optional<std::int64_t> run_id;
  bool flashes = false;
  bool no_simulated = false;
  bool partial = false;  // runs of one step count as passes too

  // history summary (and --since, --csv, --wear-after)
  std::string until;
  std::string summary_by;     // --by: empty for no split
  std::string summary_table;  // --table: empty for all (CSV: yield)
  bool include_simulated = false;

  // dashboard
  std::string listen;                        // --listen ADDR:PORT: empty for the loopback default
  std::string token_file;                    // --token-file FILE: empty to make one when needed
  int refresh_s = kDefaultDashboardRefresh;  // --refresh SECONDS
  std::vector<std::string> allow_hosts;      // --allow-host NAME: more names the page answers for

  // mode, out
  bool to_test_mode = false;
  int output = 0;
  bool output_on = false;

  std::optional<int> exit_code;  // set when the program should end at once (help, errors)
};

// Whether --json or --junit writes its document to standard output ("-"), which then carries
// that document alone.
bool DocumentOnStandardOutput(const CliOptions& options);

// Parses argv; help goes to out (exit 0), errors and the usage to err (exit 2).
CliOptions ParseCliOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
