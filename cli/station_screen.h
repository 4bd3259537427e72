// What a station shows: one row a slot and a footer of totals, drawn as text lines of a given
// width. Plain data in, text out; where it goes is the output's business (station_output.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class SlotPhase {
  Empty,          // ready for the next board
  Identifying,    // a board arrived and is being read
  WaitingForId,   // scanned ids: the board waits until its id is scanned
  Flashing,       // the bootloader takes the image
  Testing,        // the self-test runs
  Passed,         // ГОДЕН
  Failed,         // БРАК, with its first finding
  WrongFirmware,  // an application of another version: not tested
  NotFlashed,     // the flash failed or was not verified
  RemovedMidRun,  // the board went before its verdict
  Lost,           // the board stopped answering
  Fault,          // the board could not be opened (busy, denied) or the run could not be kept
};

// One slot as shown.
struct SlotRow {
  std::string slot;
  SlotPhase phase = SlotPhase::Empty;
  std::string dut_id;
  std::string serial;
  int percent = 0;               // Flashing
  int step = 0;                  // Testing: the step under way, 1..23
  std::string detail;            // Failed: the first finding; WrongFirmware: the version; else why
  bool harness_suspect = false;  // the same finding on unit after unit: "проверьте жгут"
};

// Since the station started: units judged, ГОДЕН among them, the rest (БРАК, wrong firmware,
// not flashed). Runs cut short (removal, a lost board, a stop) judge no unit.
struct StationTotals {
  int units = 0;
  int passed = 0;
  int failed = 0;
};

// The words of the slot's state: "empty", "flashing 42 %", "testing step 5/23", "ГОДЕН",
// "БРАК  <finding>", ...
std::string SlotStateText(const SlotRow& row);

// "units 12  passed 10  failed 2  yield 83.3 %" ("yield -" before the first unit).
std::string TotalsText(const StationTotals& totals);

// The whole table: a header line, a column line, one line a slot, the totals, and the line being
// scanned (when ids are scanned). No line is wider than `width` characters (code points).
std::vector<std::string> ScreenLines(std::string_view header, const std::vector<SlotRow>& rows,
                                     const StationTotals& totals, const std::string* scan_line,
                                     int width);

// VT sequences that draw lines from the top of the screen, each line's rest cleared and the
// screen below them too: a line written by someone else in between is drawn over, not torn.
std::string RedrawText(const std::vector<std::string>& lines);
