// What a station tells as it runs: the slots' rows and the totals on the screen (a table
// redrawn in place on a terminal, else one plain line an event) and the events as JSON lines.
#pragma once

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/station_events.h"
#include "cli/station_screen.h"

struct ScreenSettings {
  std::FILE* table = nullptr;  // the terminal the table is drawn on; null: plain lines
  int width = 80;              // of that terminal
  ScreenLanguage language = ScreenLanguage::Russian;
  std::string station;        // the header's
  std::string operator_name;  // empty: none given
  bool ids_expected = false;  // units have ids (scanned or their serials)
  bool scanning = false;      // ids are scanned: the line being typed is shown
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
  // Tells the operator on the table: its last line until the next notice. (Without a table the
  // plain line of the event that goes with it says it.)
  void notice(const std::string& text);
  // The scanned ids that wait for a board (WaitingIdText), oldest first.
  void set_waiting_ids(std::vector<std::string> ids);
  // The records waiting in the spool; none while that is not known.
  void set_spooled(std::optional<std::size_t> records);
  // The terminal is now this wide: the table is drawn again to fit.
  void resize(int width);
  // Asks the table's terminal how wide it is now, and draws the table again to fit.
  void fit_terminal();
  ScreenLanguage language() const { return screen_.language; }
  // The slot's state in the screen's language.
  std::string state_text(const SlotRow& row) const { return SlotStateText(row, screen_.language); }
  // A word of the screen in its language.
  std::string text(ScreenWord word, std::initializer_list<std::string_view> values = {}) const {
    return ScreenText(screen_.language, word, values);
  }

  std::vector<SlotRow> rows() const;
  StationTotals totals() const;
  // What the table shows besides the rows and totals.
  ScreenFacts facts() const;

 private:
  // Called with mutex_ held.
  void redraw();

  Console& console_;
  StationEvents& events_;
  ScreenSettings screen_;
  mutable std::mutex mutex_;
  std::vector<SlotRow> rows_;
  StationTotals totals_;
  ScreenFacts facts_;
};
