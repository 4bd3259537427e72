#include "cli/station_screen.h"

#include <algorithm>
#include <cstdio>

#include "base/text_escape.h"
#include "base/text_width.h"
#include "data/define.h"

namespace {

// Column widths of the table, in characters.
constexpr std::size_t kSlotColumn = 18;
constexpr std::size_t kUnitColumn = 18;
constexpr char kHarnessWarning[] = "проверьте жгут";
constexpr std::string_view kNone = "-";

// text padded with blanks (or cut) to exactly width code points, a blank after it.
std::string Column(std::string_view text, std::size_t width) {
  std::string cell = FitText(text, width - 1);
  cell.append(width - TextWidth(cell), ' ');
  return cell;
}

}  // namespace

std::string SlotStateText(const SlotRow& row) {
  std::string text;
  switch (row.phase) {
    case SlotPhase::Empty:
      text = "empty";
      break;
    case SlotPhase::Identifying:
      text = "identifying";
      break;
    case SlotPhase::WaitingForId:
      text = "waiting for an id";
      break;
    case SlotPhase::Flashing:
      text = "flashing " + std::to_string(row.percent) + " %";
      break;
    case SlotPhase::Testing:
      text = "testing step " + std::to_string(row.step) + "/" + std::to_string(kTestStepCount);
      break;
    case SlotPhase::Passed:
      text = "ГОДЕН";
      break;
    case SlotPhase::Failed:
      text = "БРАК";
      break;
    case SlotPhase::WrongFirmware:
      text = "wrong firmware";
      break;
    case SlotPhase::NotFlashed:
      text = "flash failed";
      break;
    case SlotPhase::RemovedMidRun:
      text = "removed mid-run";
      break;
    case SlotPhase::Lost:
      text = "board lost";
      break;
    case SlotPhase::Fault:
      text = "error";
      break;
  }
  if (!row.detail.empty() && row.phase != SlotPhase::Empty)
    text += "  " + row.detail;
  return text;
}

std::string TotalsText(const StationTotals& totals) {
  std::string yield = "-";
  if (totals.units > 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f %%", 100.0 * totals.passed / totals.units);
    yield = percent;
  }
  return "units " + std::to_string(totals.units) + "  passed " + std::to_string(totals.passed) +
         "  failed " + std::to_string(totals.failed) + "  yield " + yield;
}

std::vector<std::string> ScreenLines(std::string_view header, const std::vector<SlotRow>& rows,
                                     const StationTotals& totals, const std::string* scan_line,
                                     int width) {
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  std::vector<std::string> lines;
  // Serials, ports and typed keys come from outside: no byte of theirs may steer the terminal.
  lines.push_back(FitText(TerminalText(header), columns));
  lines.push_back(
      FitText(Column("SLOT", kSlotColumn) + Column("UNIT", kUnitColumn) + "STATE", columns));
  for (const SlotRow& row : rows) {
    std::string state = SlotStateText(row);
    // The warning goes first: a long finding must not push it off the line.
    if (row.harness_suspect)
      state = std::string(kHarnessWarning) + "  " + state;
    const std::string_view unit = row.dut_id.empty() ? std::string_view(row.serial) : row.dut_id;
    lines.push_back(FitText(Column(TerminalText(row.slot), kSlotColumn) +
                                Column(TerminalText(unit.empty() ? kNone : unit), kUnitColumn) +
                                TerminalText(state),
                            columns));
  }
  lines.push_back(FitText(TotalsText(totals), columns));
  if (scan_line != nullptr)
    lines.push_back(FitText("scan: " + TerminalText(*scan_line), columns));
  return lines;
}

std::string RedrawText(const std::vector<std::string>& lines) {
  std::string text = "\033[H";
  for (const std::string& line : lines)
    text += line + "\033[K\n";
  text += "\033[J";
  return text;
}
