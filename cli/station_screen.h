// What a station shows the operator: one row a slot and a footer of totals, drawn as text lines
// of a given width, in one language (Russian as the window, or English). Plain data in, text
// out; where it goes is the output's business (station_output.h).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/word_table.h"

enum class ScreenLanguage { Russian, English };

// --language's words.
inline constexpr WordTable<ScreenLanguage, 2> kScreenLanguageWords{{
    {ScreenLanguage::Russian, "ru"},
    {ScreenLanguage::English, "en"},
}};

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

// A verdict's word in the events, for programs: the same in every language of the screen.
inline constexpr WordTable<SlotPhase, 7> kVerdictEventWords{{
    {SlotPhase::Passed, "ГОДЕН"},
    {SlotPhase::Failed, "БРАК"},
    {SlotPhase::WrongFirmware, "wrong firmware"},
    {SlotPhase::NotFlashed, "flash failed"},
    {SlotPhase::RemovedMidRun, "removed mid-run"},
    {SlotPhase::Lost, "board lost"},
    {SlotPhase::Fault, "error"},
}};

// The words of the screen. A word with "{}" takes figures or names in their place, in order.
enum class ScreenWord {
  Empty,
  Identifying,
  WaitingForId,
  Flashing,  // percent
  Testing,   // step, steps
  Passed,
  Failed,
  WrongFirmware,
  NotFlashed,
  RemovedMidRun,
  Lost,
  Fault,
  HarnessSuspect,
  Attempt,   // attempt
  Station,   // station
  Operator,  // operator
  SlotColumn,
  UnitColumn,
  StateColumn,
  Totals,      // units, passed, failed, yield
  Scanning,    // the line being typed
  WaitingIds,  // the ids
  Spooled,     // records
  IdExpired,   // id, seconds
  IdCleared,   // id
  Arrival,     // serial, firmware, version
  Removal,
  Ready,
  Retest,         // runs, last result, attempt
  FlashVerified,  // version
  StepPassed,     // step
  StepFailed,     // step
  Wear,
  Scanned,  // id
  Stopped,
  ScanRefused,         // why
  NotExpectedVersion,  // the version found, the one expected
  IdTaken,             // id
};

// One word in both languages.
struct ScreenWordText {
  ScreenWord word;
  std::string_view russian;
  std::string_view english;
};

// Every word the screen shows, in both languages: the window's own words where it has them.
inline constexpr std::array kScreenWords{
    ScreenWordText{ScreenWord::Empty, "пусто", "empty"},
    ScreenWordText{ScreenWord::Identifying, "опознание", "identifying"},
    ScreenWordText{ScreenWord::WaitingForId, "ждёт номер", "waiting for an id"},
    ScreenWordText{ScreenWord::Flashing, "прошивка {} %", "flashing {} %"},
    ScreenWordText{ScreenWord::Testing, "проверка шаг {} из {}", "testing step {}/{}"},
    ScreenWordText{ScreenWord::Passed, "ГОДЕН", "PASS"},
    ScreenWordText{ScreenWord::Failed, "БРАК", "FAIL"},
    ScreenWordText{ScreenWord::WrongFirmware, "неверная прошивка", "wrong firmware"},
    ScreenWordText{ScreenWord::NotFlashed, "прошивка не удалась", "flash failed"},
    ScreenWordText{ScreenWord::RemovedMidRun, "снята во время проверки", "removed mid-run"},
    ScreenWordText{ScreenWord::Lost, "нет ответа", "board lost"},
    ScreenWordText{ScreenWord::Fault, "ошибка", "error"},
    ScreenWordText{ScreenWord::HarnessSuspect, "проверьте жгут", "check the harness"},
    ScreenWordText{ScreenWord::Attempt, "попытка {}", "attempt {}"},
    ScreenWordText{ScreenWord::Station, "станция {}", "station {}"},
    ScreenWordText{ScreenWord::Operator, "оператор {}", "operator {}"},
    ScreenWordText{ScreenWord::SlotColumn, "МЕСТО", "SLOT"},
    ScreenWordText{ScreenWord::UnitColumn, "ИЗДЕЛИЕ", "UNIT"},
    ScreenWordText{ScreenWord::StateColumn, "СОСТОЯНИЕ", "STATE"},
    ScreenWordText{ScreenWord::Totals, "изделий {}  годных {}  брак {}  выход {}",
                   "units {}  passed {}  failed {}  yield {}"},
    ScreenWordText{ScreenWord::Scanning, "скан: {}", "scan: {}"},
    ScreenWordText{ScreenWord::WaitingIds, "ждут плату: {}", "waiting for a board: {}"},
    ScreenWordText{ScreenWord::Spooled, "записей в очереди: {}", "records in the spool: {}"},
    ScreenWordText{ScreenWord::IdExpired, "номер {} снят: {} с без платы",
                   "id {} dropped: {} s without a board"},
    ScreenWordText{ScreenWord::IdCleared, "номер {} снят", "id {} cleared"},
    ScreenWordText{ScreenWord::Arrival, "плата  серийный {}  {} {}", "arrival  serial {}  {} {}"},
    ScreenWordText{ScreenWord::Removal, "плата снята", "removal"},
    ScreenWordText{ScreenWord::Ready, "готово", "ready"},
    ScreenWordText{ScreenWord::Retest, "повтор: проверок до этой {}, последняя {}; попытка {}",
                   "retest: {} earlier run(s), last {}; attempt {}"},
    ScreenWordText{ScreenWord::FlashVerified, "прошивка проверена: {}", "flash verified: {}"},
    ScreenWordText{ScreenWord::StepPassed, "шаг {} ПРОЙДЕН", "step {} passed"},
    ScreenWordText{ScreenWord::StepFailed, "шаг {} ОШИБКА", "step {} failed"},
    ScreenWordText{ScreenWord::Wear, "проверьте жгут: одна находка на изделии за изделием",
                   "check the harness: the same finding on unit after unit"},
    ScreenWordText{ScreenWord::Scanned, "номер {}", "scanned {}"},
    ScreenWordText{ScreenWord::Stopped, "станция остановлена", "stopped"},
    ScreenWordText{ScreenWord::ScanRefused, "скан отклонён: {}", "scan refused: {}"},
    ScreenWordText{ScreenWord::NotExpectedVersion, "{}, нужна {}", "{}, not {}"},
    ScreenWordText{ScreenWord::IdTaken, "номер изделия {}", "id {}"},
};

// The word in the language, its "{}" filled with the values in order (a "{}" without a value
// stays empty).
std::string ScreenText(ScreenLanguage language, ScreenWord word,
                       std::initializer_list<std::string_view> values = {});

// One slot as shown.
struct SlotRow {
  std::string slot;
  SlotPhase phase = SlotPhase::Empty;
  std::string dut_id;  // the unit's id, once taken
  std::string serial;  // the board's USB serial, shown in the unit's place only without ids
  int percent = 0;     // Flashing
  int step = 0;        // Testing: the step under way, 1..23
  std::string detail;  // Failed: the first finding; WrongFirmware: the version; else why
  bool harness_suspect = false;  // the same finding on unit after unit: "проверьте жгут"
  std::optional<int> attempt;    // a retest: which attempt of the unit this is
};

// Since the station started: units judged, ГОДЕН among them, the rest (БРАК, wrong firmware,
// not flashed). Runs cut short (removal, a lost board, a stop) judge no unit.
struct StationTotals {
  int units = 0;
  int passed = 0;
  int failed = 0;
};

// Everything the screen shows besides the rows and the totals.
struct ScreenFacts {
  ScreenLanguage language = ScreenLanguage::Russian;
  std::string station;
  std::string operator_name;             // empty: none given
  bool ids_expected = false;             // units have ids: a serial is never shown in an id's place
  std::optional<std::string> scan_line;  // ids are scanned: the line being typed
  std::vector<std::string> waiting_ids;  // scanned, no board yet (WaitingIdText)
  std::optional<std::size_t> spooled;    // records waiting in the spool; none: not known
  std::string notice;                    // the last thing told (a scan refused, an id dropped)
};

// The words of the slot's state: "пусто", "прошивка 42 %", "проверка шаг 5 из 23", "ГОДЕН",
// "БРАК  <finding>", ...; a retest with its attempt before the detail.
std::string SlotStateText(const SlotRow& row, ScreenLanguage language);

// "изделий 12  годных 10  брак 2  выход 83.3 %" ("выход -" before the first unit).
std::string TotalsText(const StationTotals& totals, ScreenLanguage language);

// The whole table: a header line, a column line, one line a slot, the totals, then the spool,
// the waiting ids, the line being scanned and the notice where there are such. No line is wider
// than `width` characters (code points), and each slot keeps its one line at any width.
std::vector<std::string> ScreenLines(const ScreenFacts& facts, const std::vector<SlotRow>& rows,
                                     const StationTotals& totals, int width);

// VT sequences that draw lines from the top of the screen, each line's rest cleared and the
// screen below them too: a line written by someone else in between is drawn over, not torn.
std::string RedrawText(const std::vector<std::string>& lines);
