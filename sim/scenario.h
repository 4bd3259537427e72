// An emulated shift (--simulate-scenario FILE): boards arriving in the slots of a station and
// leaving them over time, so that one station process sees unit after unit as on a line. The
// file is TOML:
//
//   [[slot]]                    a fixture: the port its boards are plugged in at
//   port = "sim-usb-1"
//   harness = ["dead:5"]        harness faults of the fixture: every unit there meets them
//
//   [[unit]]                    a board, played in the order of the file within its slot
//   slot = "sim-usb-1"          the port of a [[slot]]
//   serial = "SN-0001"          its USB serial number (the unit's id with --dut-id-from serial)
//   kind = "bootloader"         app, app-unmarked or bootloader (as --simulate)
//   version = "1.0.9"           the application's version (app kinds; default 1.0.9)
//   faults = ["short:1.3"]      faults of this unit, as --simulate-fault names them
//   pause = 0.5                 seconds between the slot being left and this unit arriving
//   stay = 2.0                  leaves this long after arriving, verdict or not
//   after-verdict = 0.2         else leaves this long after the station's verdict (default 0.2)
//   repeat = 100                played this many times in a row (serials get "-1", "-2", ...)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "device/firmware_kind.h"
#include "sim/board_fault.h"

// Bounds of a scenario: a shift is long, but a file is read whole before anything plays.
inline constexpr std::size_t kMaxScenarioFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxScenarioSlots = 64;
inline constexpr std::int64_t kMaxScenarioUnits = 1'000'000;
inline constexpr double kMaxScenarioSeconds = 24 * 3600;
// A unit leaves this long after its verdict unless told.
inline constexpr double kDefaultAfterVerdictSeconds = 0.2;

struct ScenarioSlot {
  std::string port;
  std::vector<HarnessFault> harness;
};

struct ScenarioUnit {
  std::size_t slot = 0;  // index into Scenario::slots
  std::string serial;
  FirmwareKind kind = FirmwareKind::MarkedApplication;
  std::uint32_t version = 0;  // the application's
  std::vector<SimulatedFault> faults;
  double pause_s = 0;
  std::optional<double> stay_s;  // none: leaves after_verdict_s after its verdict
  double after_verdict_s = kDefaultAfterVerdictSeconds;
  int repeat = 1;
};

struct Scenario {
  std::vector<ScenarioSlot> slots;
  std::vector<ScenarioUnit> units;
};

// Why a scenario was refused: "FILE:LINE: key: what is wrong".
struct ScenarioError {
  std::string message;
};

// Reads a scenario from its text; source names it in messages.
Result<Scenario, ScenarioError> ParseScenario(std::string_view text, std::string_view source);
// Reads the file (a regular file of at most kMaxScenarioFileBytes) and its scenario.
Result<Scenario, ScenarioError> LoadScenario(const std::string& path);
