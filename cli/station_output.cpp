/*
 * Keeps the rows, totals and other facts of a station's screen and shows them in one of two ways.
 * With a table, each setter changes its part under one mutex and redraws the whole table before
 * letting go; without one, redraw() does nothing and event() prints plain lines instead. The
 * table's second screen is entered in the constructor and left in the destructor.
 */
#include "cli/station_output.h"

#include <algorithm>
#include <chrono>

#include "base/iso_time.h"
#include "base/text_escape.h"
#include "cli/platform.h"
#include "cli/reports.h"
#include "cli/station_terminal.h"

namespace {

// The terminal's second screen: the table takes it whole, and the shell's screen comes back
// untouched when the station ends.
constexpr char kEnterTableScreen[] = "\033[?1049h";
constexpr char kLeaveTableScreen[] = "\033[?1049l";

SlotRow EmptyRow(const std::string& slot) {
  SlotRow row;
  row.slot = slot;
  return row;
}

}  // namespace

StationOutput::StationOutput(Console& console, StationEvents& events, ScreenSettings screen)
    : console_(console), events_(events), screen_(std::move(screen)) {
  facts_.language = screen_.language;
  facts_.station = screen_.station;
  facts_.operator_name = screen_.operator_name;
  facts_.ids_expected = screen_.ids_expected;
  // An engaged, empty scan line means that ids are scanned; left unset, set_scan_line() ignores
  // what it is given.
  if (screen_.scanning)
    facts_.scan_line = "";
  if (screen_.table != nullptr) {
    (void)WriteStream(screen_.table, kEnterTableScreen);
    const std::lock_guard guard(mutex_);
    redraw();
  }
}

StationOutput::~StationOutput() {
  if (screen_.table != nullptr) {
    (void)WriteStream(screen_.table, kLeaveTableScreen);
  }
  // Comes after the second screen is left, since text written there would vanish with it. totals()
  // locks mutex_ itself, so the lock must not be held here.
  console_.line(TotalsText(totals(), screen_.language));
}

void StationOutput::add_slot(const std::string& slot) {
  const std::lock_guard guard(mutex_);
  if (std::ranges::any_of(rows_, [&](const SlotRow& row) { return row.slot == slot; }))
    return;
  rows_.push_back(EmptyRow(slot));
  redraw();
}

// The change runs with mutex_ held: it must not call a method of this object that locks, such as
// rows() or notice(), or the thread would deadlock. A slot not seen before gets a row at the end.
void StationOutput::update(const std::string& slot, const std::function<void(SlotRow&)>& change) {
  const std::lock_guard guard(mutex_);
  auto row = std::ranges::find_if(rows_, [&](const SlotRow& r) { return r.slot == slot; });
  if (row == rows_.end()) {
    rows_.push_back(EmptyRow(slot));
    // push_back() may move the rows, which leaves the earlier iterator invalid.
    row = rows_.end() - 1;
  }
  change(*row);
  redraw();
}

void StationOutput::event(const std::string& slot, const std::string& dut_id,
                          const std::string& name, const StationEvents::Json& fields,
                          const std::string& text) {
  // Written with or without a table, and outside mutex_, which guards only what the table shows.
  events_.write(name, slot, dut_id, fields);
  if (screen_.table != nullptr)
    return;
  std::string line = FormatIsoTime(std::chrono::system_clock::now()) + "  " + slot;
  if (!dut_id.empty())
    line += "  " + dut_id;
  // The line is escaped as a whole, so the slot and the id are covered as well as the text.
  console_.line(TerminalText(line + "  " + text));
}

void StationOutput::count(bool passed) {
  const std::lock_guard guard(mutex_);
  ++totals_.units;
  ++(passed ? totals_.passed : totals_.failed);
  redraw();
}

void StationOutput::set_scan_line(std::string line) {
  const std::lock_guard guard(mutex_);
  if (!facts_.scan_line || *facts_.scan_line == line)
    return;
  facts_.scan_line = std::move(line);
  redraw();
}

void StationOutput::notice(const std::string& text) {
  const std::lock_guard guard(mutex_);
  facts_.notice = text;
  redraw();
}

void StationOutput::set_waiting_ids(std::vector<std::string> ids) {
  const std::lock_guard guard(mutex_);
  // An unchanged list costs no redraw, so this may be called on every pass of a loop.
  if (facts_.waiting_ids == ids)
    return;
  facts_.waiting_ids = std::move(ids);
  redraw();
}

void StationOutput::set_spooled(std::optional<std::size_t> records) {
  const std::lock_guard guard(mutex_);
  if (facts_.spooled == records)
    return;
  facts_.spooled = records;
  redraw();
}

void StationOutput::resize(int width) {
  const std::lock_guard guard(mutex_);
  // The one screen setting that changes after construction; the others can therefore be read
  // without the lock.
  screen_.width = width;
  redraw();
}

void StationOutput::fit_terminal() {
  if (screen_.table == nullptr)
    return;
  // No lock is taken here because resize() takes it; when the width cannot be told, the former one
  // stays.
  if (const std::optional<int> width = TableTerminalWidth(screen_.table))
    resize(*width);
}

ScreenFacts StationOutput::facts() const {
  const std::lock_guard guard(mutex_);
  return facts_;
}

std::vector<SlotRow> StationOutput::rows() const {
  const std::lock_guard guard(mutex_);
  return rows_;
}

StationTotals StationOutput::totals() const {
  const std::lock_guard guard(mutex_);
  return totals_;
}

void StationOutput::redraw() {
  if (screen_.table == nullptr)
    return;
  const std::string text = RedrawText(ScreenLines(facts_, rows_, totals_, screen_.width));
  (void)WriteStream(screen_.table, text);
}
