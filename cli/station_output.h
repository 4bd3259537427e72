// What a station tells as it runs: the slots' rows and the totals on the screen (a table
// redrawn in place on a terminal, else one plain line an event) and the events as JSON lines.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/station_events.h"
#include "cli/station_screen.h"

struct ScreenSettings {
  std::string header;          // the table's first line: station and operator
  std::FILE* table = nullptr;  // the terminal the table is drawn on; null: plain lines
  int width = 80;              // of that terminal
  bool scanning = false;       // ids are scanned: the line being typed is shown
};

class StationOutput {
 public:
  StationOutput(Console& console, StationEvents& events, ScreenSettings screen);
  // Leaves the terminal as it was found, the totals said once more as a plain line.
  ~StationOutput();
  StationOutput(const StationOutput&) = delete;
  StationOutput& operator=(const StationOutput&) = delete;

  // A slot shown from now on (empty until a board arrives).
  void add_slot(const std::string& slot);
  // Changes the slot's row and shows it.
  void update(const std::string& slot, const std::function<void(SlotRow&)>& change);
  // One event: its JSON line; on a plain screen also a line "TIME  SLOT  UNIT  text".
  void event(const std::string& slot, const std::string& dut_id, const std::string& name,
             const StationEvents::Json& fields, const std::string& text);
  // A unit judged: passed or not.
  void count(bool passed);
  // The line the scanner is typing.
  void set_scan_line(std::string line);

  std::vector<SlotRow> rows() const;
  StationTotals totals() const;

 private:
  // Called with mutex_ held.
  void redraw();

  Console& console_;
  StationEvents& events_;
  ScreenSettings screen_;
  mutable std::mutex mutex_;
  std::vector<SlotRow> rows_;
  StationTotals totals_;
  std::string scan_line_;
};
