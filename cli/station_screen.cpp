/*
 * Turns the state of a station into text: slot rows, totals and station facts go in, and lines cut
 * to a given width come out. ScreenLines builds the table and leans on SlotStateText and
 * TotalsText, which take their wording from ScreenText, the one place where the language is
 * chosen. RedrawText then joins finished lines into a single string for the terminal. The
 * functions keep no state between calls, so every drawing follows from its arguments alone.
 */
#include "cli/station_screen.h"

#include <algorithm>
#include <cstdio>

#include "base/text_escape.h"
#include "base/text_width.h"
#include "data/define.h"

namespace {

// Column widths of the table, in characters: a share of the width, within these bounds, so
// that a narrow terminal still shows every slot's state on its one line.
constexpr std::size_t kSlotColumnMin = 4;
constexpr std::size_t kSlotColumnMax = 18;
constexpr std::size_t kSlotColumnShare = 5;  // a fifth of the width
constexpr std::size_t kUnitColumnMin = 5;
constexpr std::size_t kUnitColumnMax = 18;
constexpr std::size_t kUnitColumnShare = 4;  // a quarter
constexpr std::string_view kNone = "-";
constexpr std::string_view kGap = "  ";
constexpr std::string_view kPlaceholder = "{}";
constexpr std::string_view kListSeparator = ", ";

// Every word has its row, in the order of the enum, so that a word is found where it stands.
constexpr bool WordsInOrder() {
  // ScreenText indexes the table by the enum's value, so a row out of place would show another
  // word's text. Here that stops the build instead.
  for (std::size_t i = 0; i < kScreenWords.size(); ++i) {
    if (static_cast<std::size_t>(kScreenWords[i].word) != i || kScreenWords[i].russian.empty() ||
        kScreenWords[i].english.empty())
      return false;
  }
  // IdTaken stands for the last word of the enum; a word added after it has to take its place
  // here.
  return kScreenWords.size() == static_cast<std::size_t>(ScreenWord::IdTaken) + 1;
}
static_assert(WordsInOrder());
static_assert(ReadsBack(kVerdictEventWords) && ReadsBack(kScreenLanguageWords));

// text padded with blanks (or cut) to exactly width code points, a blank after it.
std::string Column(std::string_view text, std::size_t width) {
  // Fitting to width - 1 leaves room for at least one blank, so neighbouring cells never touch: at
  // width 4 a long name keeps at most 3 characters. The width must be at least 1, or the unsigned
  // subtraction wraps around; the column minimums see to that.
  std::string cell = FitText(text, width - 1);
  cell.append(width - TextWidth(cell), ' ');
  return cell;
}

ScreenWord PhaseWord(SlotPhase phase) {
  switch (phase) {
    case SlotPhase::Empty:
      return ScreenWord::Empty;
    case SlotPhase::Identifying:
      return ScreenWord::Identifying;
    case SlotPhase::WaitingForId:
      return ScreenWord::WaitingForId;
    case SlotPhase::Flashing:
      return ScreenWord::Flashing;
    case SlotPhase::Testing:
      return ScreenWord::Testing;
    case SlotPhase::Passed:
      return ScreenWord::Passed;
    case SlotPhase::Failed:
      return ScreenWord::Failed;
    case SlotPhase::WrongFirmware:
      return ScreenWord::WrongFirmware;
    case SlotPhase::NotFlashed:
      return ScreenWord::NotFlashed;
    case SlotPhase::RemovedMidRun:
      return ScreenWord::RemovedMidRun;
    case SlotPhase::Lost:
      return ScreenWord::Lost;
    case SlotPhase::Fault:
      return ScreenWord::Fault;
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new phase is left out.
  return ScreenWord::Fault;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : std::string(kListSeparator)) + item;
  return text;
}

}  // namespace

std::string ScreenText(ScreenLanguage language, ScreenWord word,
                       std::initializer_list<std::string_view> values) {
  const ScreenWordText& row = kScreenWords[static_cast<std::size_t>(word)];
  const std::string_view pattern = language == ScreenLanguage::Russian ? row.russian : row.english;
  std::string text;
  auto value = values.begin();
  std::size_t from = 0;
  // The search runs over the pattern and never over the text built so far, so a value that itself
  // contains "{}" is copied as it is. With 5 and 23, "testing step {}/{}" becomes "testing step
  // 5/23"; values beyond the last placeholder are ignored.
  for (auto at = pattern.find(kPlaceholder); at != std::string_view::npos;
       at = pattern.find(kPlaceholder, from)) {
    text += pattern.substr(from, at - from);
    if (value != values.end())
      text += *value++;
    from = at + kPlaceholder.size();
  }
  text += pattern.substr(from);
  return text;
}

std::string SlotStateText(const SlotRow& row, ScreenLanguage language) {
  const ScreenWord word = PhaseWord(row.phase);
  std::string text;
  if (row.phase == SlotPhase::Flashing) {
    text = ScreenText(language, word, {std::to_string(row.percent)});
  } else if (row.phase == SlotPhase::Testing) {
    text = ScreenText(language, word, {std::to_string(row.step), std::to_string(kTestStepCount)});
  } else {
    text = ScreenText(language, word);
  }
  // An empty slot shows its word alone, even if the row still carries an attempt or a detail.
  if (row.phase == SlotPhase::Empty)
    return text;
  // A first attempt goes unmarked; the number appears from the second on.
  if (row.attempt && *row.attempt > 1)
    text += std::string(kGap) +
            ScreenText(language, ScreenWord::Attempt, {std::to_string(*row.attempt)});
  if (!row.detail.empty())
    text += std::string(kGap) + row.detail;
  return text;
}

std::string TotalsText(const StationTotals& totals, ScreenLanguage language) {
  std::string yield(kNone);
  // Without units there is no ratio, and the dash stays instead of a division by zero. The 100.0
  // makes the arithmetic floating point: 10 passed of 12 gives "83.3 %".
  if (totals.units > 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f %%", 100.0 * totals.passed / totals.units);
    yield = percent;
  }
  return ScreenText(language, ScreenWord::Totals,
                    {std::to_string(totals.units), std::to_string(totals.passed),
                     std::to_string(totals.failed), yield});
}

std::vector<std::string> ScreenLines(const ScreenFacts& facts, const std::vector<SlotRow>& rows,
                                     const StationTotals& totals, int width) {
  const ScreenLanguage language = facts.language;
  // A negative width counts as zero; cast directly to the unsigned type it would become a huge
  // one.
  const auto columns = static_cast<std::size_t>(std::max(width, 0));
  // At width 80 the slot column gets 80 / 5 = 16 and the unit column 80 / 4 = 20, held to 18,
  // which leaves 46 for the state. At width 15 both shares come to 3 and the minimums 4 and 5
  // apply, leaving 6.
  const std::size_t slot_column =
      std::clamp(columns / kSlotColumnShare, kSlotColumnMin, kSlotColumnMax);
  const std::size_t unit_column =
      std::clamp(columns / kUnitColumnShare, kUnitColumnMin, kUnitColumnMax);
  std::vector<std::string> lines;
  // Names, serials, ids and typed keys come from outside: no byte of theirs may steer the
  // terminal.
  std::string header = ScreenText(language, ScreenWord::Station, {facts.station});
  if (!facts.operator_name.empty())
    header += std::string(kGap) + ScreenText(language, ScreenWord::Operator, {facts.operator_name});
  // TerminalText comes before FitText, so the width is measured on the characters that are really
  // printed.
  lines.push_back(FitText(TerminalText(header), columns));
  lines.push_back(FitText(Column(ScreenText(language, ScreenWord::SlotColumn), slot_column) +
                              Column(ScreenText(language, ScreenWord::UnitColumn), unit_column) +
                              ScreenText(language, ScreenWord::StateColumn),
                          columns));
  for (const SlotRow& row : rows) {
    std::string state = SlotStateText(row, language);
    // The warning goes first: a long finding must not push it off the line.
    if (row.harness_suspect)
      state = ScreenText(language, ScreenWord::HarnessSuspect) + std::string(kGap) + state;
    // Where units have ids, the board's serial is no unit's id: nothing until one is taken.
    std::string_view unit = row.dut_id;
    if (unit.empty() && !facts.ids_expected)
      unit = row.serial;
    // Each outside text is treated before it is padded, so the columns stay aligned under their
    // headings; the outer FitText then cuts whatever the state has too much.
    lines.push_back(FitText(Column(TerminalText(row.slot), slot_column) +
                                Column(TerminalText(unit.empty() ? kNone : unit), unit_column) +
                                TerminalText(state),
                            columns));
  }
  lines.push_back(FitText(TotalsText(totals, language), columns));
  // Tests whether the count is known, not whether it is above zero: a known 0 is still shown.
  if (facts.spooled)
    lines.push_back(FitText(
        ScreenText(language, ScreenWord::Spooled, {std::to_string(*facts.spooled)}), columns));
  if (!facts.waiting_ids.empty()) {
    lines.push_back(FitText(
        TerminalText(ScreenText(language, ScreenWord::WaitingIds, {Joined(facts.waiting_ids)})),
        columns));
  }
  // An empty line being typed still gets its row, so the operator sees that a scan can be entered.
  if (facts.scan_line) {
    lines.push_back(FitText(
        TerminalText(ScreenText(language, ScreenWord::Scanning, {*facts.scan_line})), columns));
  }
  if (!facts.notice.empty())
    lines.push_back(FitText(TerminalText(facts.notice), columns));
  return lines;
}

std::string RedrawText(const std::vector<std::string>& lines) {
  // Moves the cursor home without wiping the screen; the new lines overwrite the old ones in
  // place.
  std::string text = "\033[H";
  for (const std::string& line : lines)
    text += line + "\033[K\n";
  // The number of lines varies, for instance when a notice goes away, so rows left over from a
  // longer drawing are erased here.
  text += "\033[J";
  return text;
}
