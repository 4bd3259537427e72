#include "cli/station_output.h"

#include <algorithm>
#include <chrono>

#include "base/iso_time.h"
#include "base/text_escape.h"
#include "cli/platform.h"
#include "cli/reports.h"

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
  console_.line(TotalsText(totals()));
}

void StationOutput::add_slot(const std::string& slot) {
  const std::lock_guard guard(mutex_);
  if (std::ranges::any_of(rows_, [&](const SlotRow& row) { return row.slot == slot; }))
    return;
  rows_.push_back(EmptyRow(slot));
  redraw();
}

void StationOutput::update(const std::string& slot, const std::function<void(SlotRow&)>& change) {
  const std::lock_guard guard(mutex_);
  auto row = std::ranges::find_if(rows_, [&](const SlotRow& r) { return r.slot == slot; });
  if (row == rows_.end()) {
    rows_.push_back(EmptyRow(slot));
    row = rows_.end() - 1;
  }
  change(*row);
  redraw();
}

void StationOutput::event(const std::string& slot, const std::string& dut_id,
                          const std::string& name, const StationEvents::Json& fields,
                          const std::string& text) {
  events_.write(name, slot, dut_id, fields);
  if (screen_.table != nullptr)
    return;
  std::string line = FormatIsoTime(std::chrono::system_clock::now()) + "  " + slot;
  if (!dut_id.empty())
    line += "  " + dut_id;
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
  scan_line_ = std::move(line);
  redraw();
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
  const std::string text = RedrawText(ScreenLines(
      screen_.header, rows_, totals_, screen_.scanning ? &scan_line_ : nullptr, screen_.width));
  (void)WriteStream(screen_.table, text);
}
