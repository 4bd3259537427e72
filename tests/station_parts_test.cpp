// The station's pieces on their own: the screen at a known width and in each language, scanned
// lines, the order in which slots take ids, the harness watch, the keyboard's line editing, the
// events' lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "base/text_width.h"
#include "cli/station_events.h"
#include "cli/station_hook.h"
#include "cli/station_ids.h"
#include "cli/station_presence.h"
#include "cli/station_screen.h"
#include "cli/station_terminal.h"
#include "cli/station_wear.h"
#include "history/finding_lines.h"
#include "report/board_records.h"

namespace {

using namespace std::chrono_literals;

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "ГОД" is six
// bytes, three of them continuations, so the result is 3.
int CodePoints(const std::string& text) {
  int count = 0;
  for (const char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
  return count;
}

SlotRow Row(std::string slot, SlotPhase phase, std::string detail = {}) {
  SlotRow row;
  row.slot = std::move(slot);
  row.phase = phase;
  row.detail = std::move(detail);
  return row;
}

// The rows of one table, for the screen's tests: every state, a retest, a harness warning.
std::vector<SlotRow> EveryStateRows() {
  // The order of these rows is relied on: the narrow-width test finds A's flashing row at index 1
  // and D's passed row at index 3, and the language test lists its expected lines in the same
  // order.
  SlotRow flashing = Row("A", SlotPhase::Flashing);
  flashing.percent = 42;
  flashing.dut_id = "UNIT-7";
  SlotRow testing = Row("B", SlotPhase::Testing);
  testing.step = 5;
  testing.dut_id = "UNIT-OLD";
  testing.attempt = 3;
  SlotRow rejected = Row("C", SlotPhase::Failed,
                         "Вход X5:A12 не стал активным: обрыв провода шага 4 или его контакта");
  rejected.harness_suspect = true;
  SlotRow waiting = Row("E", SlotPhase::WaitingForId);
  waiting.serial = "EMU1000";  // the board's, not the unit's
  return {Row("pci-0000:00:14.0-usb-0:2.1:1.0", SlotPhase::Empty),
          flashing,
          testing,
          Row("D", SlotPhase::Passed),
          rejected,
          waiting,
          Row("F", SlotPhase::WrongFirmware, "1.0.7, нужна 1.0.9"),
          Row("G", SlotPhase::RemovedMidRun),
          Row("H", SlotPhase::Lost)};
}

// Fills each optional fact, so that below the table come five lines: totals, spool, waiting ids,
// scan line and notice. Leaving one out would change the line counts the tests expect.
ScreenFacts ScanningFacts(ScreenLanguage language) {
  ScreenFacts facts;
  facts.language = language;
  facts.station = "line-3";
  facts.operator_name = "Иванова";
  facts.ids_expected = true;
  facts.scan_line = "UNIT-8";
  facts.waiting_ids = {"UNIT-9", "A:UNIT-10"};
  facts.spooled = 4;
  facts.notice = "скан отклонён: UNIT-1 already waits for a board";
  return facts;
}

// Runs of blanks made one: the columns' padding is the width's business, tested apart.
std::string Squeezed(const std::string& line) {
  // A blank is kept only when the last kept character is not one, so "A   -  x" becomes "A - x". A
  // run at either end shrinks to one blank and does not vanish.
  std::string squeezed;
  for (const char c : line) {
    if (c != ' ' || !squeezed.ends_with(' '))
      squeezed += c;
  }
  return squeezed;
}

// Each row's words in both languages: one language a screen, the window's words in Russian.
TEST(StationScreen, EveryState_InEitherLanguage) {
  struct LanguageCase {
    ScreenLanguage language;
    std::vector<std::string> in_lines;  // what each line holds, in order, blanks squeezed
  };
  // Each entry is a fragment of the line at the same index. E shows "-" although its row has a
  // serial, because ids are expected. Two passed of three units give the yield of 66.7 %. The
  // notice and the firmware detail come from outside the screen's wording and stay Russian in the
  // English table.
  const LanguageCase cases[] = {
      {ScreenLanguage::Russian,
       {"станция line-3 оператор Иванова", "МЕСТО ИЗДЕЛИЕ СОСТОЯНИЕ", "- пусто",
        "A UNIT-7 прошивка 42 %", "B UNIT-OLD проверка шаг 5 из 23 попытка 3", "D - ГОДЕН",
        "C - проверьте жгут БРАК Вх", "E - ждёт номер", "неверная прошивка 1.0.7, нужна 1.0.9",
        "G - снята во время проверки", "H - нет ответа", "изделий 3 годных 2 брак 1 выход 66.7 %",
        "записей в очереди: 4", "ждут плату: UNIT-9, A:UNIT-10", "скан: UNIT-8",
        "скан отклонён: UNIT-1"}},
      {ScreenLanguage::English,
       {"station line-3 operator Иванова", "SLOT UNIT STATE", "- empty", "A UNIT-7 flashing 42 %",
        "B UNIT-OLD testing step 5/23 attempt 3", "D - PASS", "C - check the harness FAIL Вх",
        "E - waiting for an id", "wrong firmware 1.0.7, нужна 1.0.9", "G - removed mid-run",
        "H - board lost", "units 3 passed 2 failed 1 yield 66.7 %", "records in the spool: 4",
        "waiting for a board: UNIT-9, A:UNIT-10", "scan: UNIT-8", "скан отклонён: UNIT-1"}},
  };
  const std::vector<SlotRow> rows = EveryStateRows();
  for (const LanguageCase& c : cases) {
    const auto lines = ScreenLines(ScanningFacts(c.language), rows, {3, 2, 1}, 120);
    // The sizes must agree before the loop, which indexes both lists with one counter.
    ASSERT_EQ(lines.size(), c.in_lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_NE(Squeezed(lines[i]).find(c.in_lines[i]), std::string::npos) << lines[i];
  }
}

// However narrow the terminal, each slot keeps one line, its state still in it; the table
// drawn again at another width fits that one.
TEST(StationScreen, NarrowWidths_OneLineASlotWithItsState) {
  const std::vector<SlotRow> rows = EveryStateRows();
  for (const int width : {20, 30, 40, 60, 80}) {
    const auto lines = ScreenLines(ScanningFacts(ScreenLanguage::Russian), rows, {3, 2, 1}, width);
    // Two heading lines, one line for each of the nine rows and five lines below them make 16 at
    // each width; a row that wrapped would raise the count.
    ASSERT_EQ(lines.size(), 2 + rows.size() + 5) << width;
    for (const std::string& line : lines)
      EXPECT_LE(CodePoints(line), width) << line;
    // Index 5 is D's row, after the two headings and three rows. Only the first three letters of
    // ГОДЕН are looked for, as the state itself may be cut at 20 columns; the same goes for
    // прошивка in the next check.
    EXPECT_NE(lines[2 + 3].find("ГОД"), std::string::npos) << width << ": " << lines[5];
    EXPECT_NE(lines[2 + 1].find("про"), std::string::npos) << width << ": " << lines[3];
  }
}

// A board's serial names its slot where it has no port: its bytes are shown, never obeyed. Where
// units have no ids the serial stands in the unit's column; where they have, nothing does until
// the id is taken.
TEST(StationScreen, OutsideBytesShownEscaped_SerialOnlyWithoutIds) {
  // ESC [2J would clear a terminal if it were printed raw. The serial adds a newline, which would
  // break the one-line row, and a byte that is not UTF-8.
  SlotRow row = Row("EVIL\x1b[2J", SlotPhase::Passed);
  row.serial = "SN\n\xff";
  ScreenFacts facts;
  facts.language = ScreenLanguage::English;
  facts.station = "station\x1b]0;x\x07";
  facts.scan_line = "AB\x9b";
  facts.waiting_ids = {"W\x1b"};
  facts.notice = "N\x1b";
  const auto lines = ScreenLines(facts, {row}, {}, 80);
  for (const std::string& line : lines) {
    // The cast matters where char is signed: the bytes of Cyrillic or other non-ASCII text would
    // be negative there and count as control characters.
    for (const char c : line)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  }
  EXPECT_EQ(Squeezed(lines[2]), "EVIL\\x1b[2J SN\\n\\xff PASS");
  // Only this flag changes between the two drawings: the same serial gives way to "-" once ids are
  // expected, so it can't be mistaken for the unit's id.
  facts.ids_expected = true;
  EXPECT_EQ(Squeezed(ScreenLines(facts, {row}, {}, 80)[2]), "EVIL\\x1b[2J - PASS");
}

// With no units there is nothing to divide by, so the yield is a dash and not 0 %.
TEST(StationScreen, NoUnitsYet_YieldUnknown) {
  EXPECT_EQ(TotalsText({}, ScreenLanguage::English), "units 0  passed 0  failed 0  yield -");
  EXPECT_EQ(TotalsText({}, ScreenLanguage::Russian), "изделий 0  годных 0  брак 0  выход -");
}

TEST(StationScreen, FitText_CutsCodePointsNotBytes) {
  // ГОДЕН is ten bytes in UTF-8. Three code points take six of them, while a cut at three bytes
  // would split the second letter. The next check shows that a shorter text is not padded.
  EXPECT_EQ(FitText("ГОДЕН", 3), "ГОД");
  EXPECT_EQ(FitText("abc", 5), "abc");
}

TEST(StationScreen, Redraw_FromTheTopClearingEachLine) {
  // The cursor goes home with ESC [H, and the old picture is overwritten in place. ESC [K wipes
  // what a longer earlier line left to the right, and the closing ESC [J wipes the rows a taller
  // table left below.
  EXPECT_EQ(RedrawText({"a", "b"}), "\033[Ha\033[K\nb\033[K\n\033[J");
}

TEST(ScannedLine, SlotPrefixPlainIdOrClear) {
  // Slot names may hold colons, and one name here is the start of another. The longest match has
  // to win: taking pci-0000 first would read "00:14.0-usb-0:2.1:1.0:U9" as the id.
  const std::set<std::string> slots{"A", "pci-0000:00:14.0-usb-0:2.1:1.0", "pci-0000"};
  // A clear with neither slot nor id stands for all waiting ids; with an id it names just that
  // one.
  const ScannedId kClearAll{"", "", ScanKind::Clear};
  const struct {
    const char* line;
    ScannedId read;
  } cases[] = {
      {"UNIT-1", {"", "UNIT-1"}},
      {"A:UNIT-1", {"A", "UNIT-1"}},
      {"  A:UNIT-1\r\n", {"A", "UNIT-1"}},
      {"pci-0000:00:14.0-usb-0:2.1:1.0:U9", {"pci-0000:00:14.0-usb-0:2.1:1.0", "U9"}},
      {"CLEAR", kClearAll},
      {" CLEAR \r", kClearAll},
      {"CLEAR  UNIT-1", {"", "UNIT-1", ScanKind::Clear}},
      {"CLEARED-7", {"", "CLEARED-7"}},  // an id that begins with the word
  };
  for (const auto& c : cases) {
    const auto scanned = ReadScannedLine(c.line, slots);
    ASSERT_TRUE(scanned) << c.line << ": " << scanned.error().message;
    EXPECT_EQ(scanned.value(), c.read) << c.line;
  }
}

// Refused whole, never stripped to something else, with why.
TEST(ScannedLine, Refused_SayingWhy) {
  const std::set<std::string> slots{"A"};
  // Positions in the messages count from 1, so the control byte in "A:\x01X" is at 3. The C1
  // literal is split because a hex escape takes as many hex digits as follow and would swallow the
  // 1. The two length rows go one past their limits, 65 for an id and 257 for a line.
  const struct {
    const char* name;
    std::string line;
    const char* why;
  } cases[] = {
      {"Empty", "", "empty"},
      {"Blanks", "   ", "empty"},
      {"SlotWithoutId", "A:", "empty"},
      {"ControlInId", "A:\x01X", "byte 0x01 at 3 is a control character"},
      {"TerminalSequence", "\x1b[2JUNIT-1", "byte 0x1B at 1 is a control character"},
      {"C1Control",
       "UNIT\xc2\x9b"
       "1",
       "U+009B at 5 is a control character"},
      {"RightToLeftOverride", "UNIT-\u202e1-TINU", "U+202E at 6 reorders the text"},
      {"Isolate", "A:\u2067X", "U+2067 at 3 reorders the text"},
      {"RightToLeftMark", "X\u200f", "U+200F at 2 reorders the text"},
      {"NotUtf8", "UNIT-\xff", "byte 0xFF at 6 is not UTF-8"},
      {"UnknownSlot", "ZZ:Q-1", "no slot ZZ (the slots: A)"},
      {"TooLongForAnId", std::string(65, 'X'), "at most 64"},
      {"TooLongForALine", std::string(kScanLineMaxBytes + 1, 'X'), "at most 256"},
      {"ClearWithBadId", "CLEAR \x1b", "control character"},
  };
  for (const auto& c : cases) {
    const auto scanned = ReadScannedLine(c.line, slots);
    ASSERT_FALSE(scanned) << c.name;
    EXPECT_NE(scanned.error().message.find(c.why), std::string::npos)
        << c.name << ": " << scanned.error().message;
  }
}

TEST(ScannedIds, PlainIdGoesToTheSlotWaitingLongest) {
  ScannedIds ids;
  // A take that finds nothing still has an effect: it puts the slot in the queue for plain ids.
  // The order of these two calls is what the test is about.
  EXPECT_FALSE(ids.take("B", 0ms));  // B waits first
  EXPECT_FALSE(ids.take("A", 0ms));
  ASSERT_TRUE(ids.add({"", "UNIT-1"}));
  EXPECT_FALSE(ids.take("A", 0ms)) << "A came after B";
  EXPECT_EQ(ids.take("B", 0ms), "UNIT-1");
  // B left the queue when it was served, so A is now first and gets the next plain id.
  ASSERT_TRUE(ids.add({"", "UNIT-2"}));
  EXPECT_EQ(ids.take("A", 0ms), "UNIT-2");
}

TEST(ScannedIds, SlotIdNotTakenByOthers_AndItsSlotDoesNotBlockPlainIds) {
  ScannedIds ids;
  EXPECT_FALSE(ids.take("A", 0ms));
  EXPECT_FALSE(ids.take("B", 0ms));
  // An id scanned for B is kept for B alone. A, though it has waited longer, gets the plain one
  // that came later.
  ASSERT_TRUE(ids.add({"B", "UNIT-B"}));
  ASSERT_TRUE(ids.add({"", "UNIT-1"}));
  EXPECT_EQ(ids.take("A", 0ms), "UNIT-1");
  EXPECT_EQ(ids.take("B", 0ms), "UNIT-B");
  EXPECT_EQ(ids.pending(), 0u);
}

TEST(ScannedIds, WithdrawnSlotNoLongerHoldsUpOthers) {
  ScannedIds ids;
  EXPECT_FALSE(ids.take("A", 0ms));
  EXPECT_FALSE(ids.take("B", 0ms));
  // Without this call A would stay first in the queue, UNIT-1 would be held for it, and B's take
  // would come back empty.
  ids.withdraw("A");
  ASSERT_TRUE(ids.add({"", "UNIT-1"}));
  EXPECT_EQ(ids.take("B", 0ms), "UNIT-1");
}

// One id is one unit: never on two boards, until its board has left its slot.
TEST(ScannedIds, IdWaitingOrOnABoard_RefusedUntilItsBoardLeaves) {
  ScannedIds ids;
  ASSERT_TRUE(ids.add({"", "UNIT-1"}));
  // Naming a slot does not get round the rule: the ids are compared, whatever slot they are meant
  // for.
  const auto again = ids.add({"A", "UNIT-1"});
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("UNIT-1 already waits for a board"), std::string::npos);
  EXPECT_EQ(ids.take("A", 0ms), "UNIT-1");
  // Taking the id ended its wait but not its use. It now counts as being on A's board, and the
  // refusal gives that slot until release("A").
  const auto on_board = ids.add({"", "UNIT-1"});
  ASSERT_FALSE(on_board);
  EXPECT_NE(on_board.error().message.find("on the board in slot A"), std::string::npos);
  ids.release("A");
  EXPECT_TRUE(ids.add({"", "UNIT-1"})) << "a retest once the board has gone";
}

TEST(ScannedIds, ClearOneOrAll_ExpireTheOld) {
  // Times are passed in as offsets from one start, so a minute's expiry is tested without
  // sleeping.
  const auto start = ScannedIds::Clock::now();
  ScannedIds ids(std::chrono::seconds(60));
  ASSERT_TRUE(ids.add({"", "OLD"}, start));
  ASSERT_TRUE(ids.add({"A", "NEWER"}, start + 30s));
  ASSERT_TRUE(ids.add({"", "NEWEST"}, start + 50s));
  EXPECT_EQ(ids.expire(start + 59s), std::vector<ScannedId>{});
  // The limit is inclusive: OLD goes at exactly 60 s, having stayed at 59 s. The others are then
  // 30 s and 10 s old and remain.
  EXPECT_EQ(ids.expire(start + 60s), (std::vector<ScannedId>{{"", "OLD"}}));
  // clear() returns what it removed, so an id that was not waiting gives an empty list, as the
  // next line checks, and not an error.
  EXPECT_EQ(ids.clear({"", "NEWEST", ScanKind::Clear}), (std::vector<ScannedId>{{"", "NEWEST"}}));
  EXPECT_EQ(ids.clear({"", "NONE", ScanKind::Clear}), std::vector<ScannedId>{});
  EXPECT_EQ(ids.waiting(), (std::vector<ScannedId>{{"A", "NEWER"}}));
  EXPECT_EQ(WaitingIdText(ids.waiting().front()), "A:NEWER");
  EXPECT_EQ(ids.clear({"", "", ScanKind::Clear}).size(), 1u);
  EXPECT_EQ(ids.pending(), 0u);
}

// The text differs with the output number, while the input is the same for each, so two of these
// findings are told apart by their output.
Finding DeadOutput(int output) {
  Finding finding;
  finding.kind = FindingKind::NoSignal;
  finding.outputs = {{output, "X2:B" + std::to_string(output), ""}};
  finding.inputs = {{1, 3, "X5:A12", ""}};
  finding.text = "text " + std::to_string(output);
  return finding;
}

TEST(WearWatch, SameFindingOnKDifferentUnitsInARow) {
  struct Unit {
    const char* slot;
    const char* unit;
    std::vector<Finding> findings;
    bool suspect;
  };
  // With a limit of 3, output 5 in slot A counts 1 at U1, still 1 at its retest, 2 at U3 and 3 at
  // U4, which warns. At U5 output 6 stands at 2. U6 has no findings and ends that row, so U7
  // starts again at 1. B's finding adds nothing to A's count.
  const std::vector<Unit> units{
      {"A", "U1", {DeadOutput(5)}, false},
      {"B", "U2", {DeadOutput(5)}, false},  // another slot: its own row
      {"A", "U1", {DeadOutput(5)}, false},  // a retest of U1: not a second unit
      {"A", "U3", {DeadOutput(5)}, false},
      {"A", "U4", {DeadOutput(5), DeadOutput(6)}, true},
      {"A", "U5", {DeadOutput(6)}, false},  // 5 broke the row; 6 has two in a row
      {"A", "U6", {}, false},
      {"A", "U7", {DeadOutput(5)}, false},
  };
  // One watch sees the whole table in order. Each expected value depends on the units before it,
  // so rows can't be moved or dropped singly.
  WearWatch watch(3);
  for (const Unit& unit : units)
    EXPECT_EQ(watch.observe(unit.slot, unit.unit, unit.findings), unit.suspect) << unit.unit;
}

TEST(WearWatch, FindingKey_NamesLinesNotWords) {
  Finding a = DeadOutput(5);
  Finding b = DeadOutput(5);
  b.text = "other words";
  EXPECT_EQ(FindingKey(a), FindingKey(b));
  EXPECT_NE(FindingKey(a), FindingKey(DeadOutput(6)));
}

// The station and the history's summary compare findings alike: a finding's key is the key the
// history reads from its record.
TEST(WearWatch, FindingKey_TheKeyOfItsRecord) {
  Finding finding = DeadOutput(5);
  // A second input, with no contact name, shows that the key lists each line and is built from
  // numbers, not from names such as X5:A12.
  finding.inputs.push_back({2, 4, "", ""});
  const SelfTestRun run = MakeSelfTestRun(RunFacts{}, {}, std::span(&finding, 1));
  ASSERT_EQ(run.findings.size(), 1u);
  const FindingRecord& kept = run.findings[0];
  EXPECT_EQ(FindingKey(finding), FindingLineKey(kept.kind, FindingLinesOf(kept.details_json)));
  // Spells the key out, since the comparison above would also hold if both sides changed together.
  // Inputs come first, then outputs.
  EXPECT_EQ(FindingKey(finding), "no_signal in1.3 in2.4 out5");
}

TEST(ScannerKeys, LineEditing) {
  const std::string kLong(kScanLineMaxBytes + 1, 'X');
  struct KeyCase {
    std::string typed;
    std::vector<TypedLine> lines;
  };
  // An empty line yields nothing, which is why CR LF ends one line and not two. Backspace comes as
  // 0x7F or \b and removes a whole character, both bytes of Б. A line of exactly the limit passes,
  // and one byte more comes back flagged with its text emptied. The ESC literal is split because B
  // is a hex digit.
  const KeyCase cases[] = {
      {"AB\r\n", {{"AB"}}},
      {"AB\nCD\n", {{"AB"}, {"CD"}}},
      {"ABX\x7f\n", {{"AB"}}},
      {"AБ\b\n", {{"A"}}},
      // Kept, for the line to be refused with the byte named: never stripped.
      {"A\x1b"
       "B\n",
       {{"A\x1b"
         "B"}}},
      {"\r\n\n", {}},
      // Refused whole; the next line is read as ever.
      {kLong + "\nOK\n", {{"", true}, {"OK"}}},
      {std::string(kScanLineMaxBytes, 'X') + "\n", {{std::string(kScanLineMaxBytes, 'X')}}},
  };
  for (const KeyCase& c : cases) {
    // Carries the unfinished line from byte to byte. TypeInto empties it when a line ends, or CD
    // would come out as ABCD.
    TypedLine line;
    std::vector<TypedLine> lines;
    for (const char typed : c.typed) {
      if (auto finished = TypeInto(line, typed))
        lines.push_back(*finished);
    }
    EXPECT_EQ(lines, c.lines) << c.typed;
  }
}

// However much comes before a newline, the line holds no more than a line may.
TEST(ScannerKeys, EndlessLine_HeldWithinItsBound) {
  TypedLine line;
  for (int i = 0; i < 1'000'000; ++i)
    EXPECT_FALSE(TypeInto(line, 'X'));
  EXPECT_TRUE(line.too_long);
  // Capacity is checked, not size, because it is the memory really held. The factor of two leaves
  // room for a string that grows by doubling.
  EXPECT_LE(line.text.capacity(), kScanLineMaxBytes * 2);
  // The newline still ends the overlong line, so its reader learns of it and can refuse it.
  const auto finished = TypeInto(line, '\n');
  ASSERT_TRUE(finished);
  EXPECT_TRUE(finished->too_long);
}

TEST(StationEventLine, ParsesAsOneJsonObject) {
  const std::string line = EventLine("2026-12-15T08:00:00.000Z", "verdict", "A", "",
                                     {{"verdict", "БРАК"}, {"text", "quote \" and\nbreak, \xFF"}});
  // Readers take the events file line by line, so a raw newline from the text would split one
  // event into two broken ones.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // parse() throws on malformed JSON and on bytes that are not UTF-8, so getting past this line
  // shows that the quote, the newline and the stray 0xFF were all made fit for JSON.
  const auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["event"], "verdict");
  EXPECT_TRUE(parsed["dut_id"].is_null());
  EXPECT_EQ(parsed["verdict"], "БРАК");
}

TEST(SlotNames, PortNamedSlotSerialPath) {
  // The name is used only when the whole port matches. The second device differs in one digit, 2.2
  // for 2.1, and goes by its port; without a port the serial serves, and without that the device
  // path.
  const std::vector<NamedSlot> named{{"A", "pci-0000:00:14.0-usb-0:2.1:1.0"}};
  EXPECT_EQ(SlotOf({"/dev/hidraw3", "S1", "pci-0000:00:14.0-usb-0:2.1:1.0"}, named), "A");
  EXPECT_EQ(SlotOf({"/dev/hidraw4", "S2", "pci-0000:00:14.0-usb-0:2.2:1.0"}, named),
            "pci-0000:00:14.0-usb-0:2.2:1.0");
  EXPECT_EQ(SlotOf({"/dev/hidraw5", "S3", ""}, named), "S3");
  EXPECT_EQ(SlotOf({"/dev/hidraw6", "", ""}, named), "/dev/hidraw6");
  EXPECT_TRUE(ReadNamedSlot("A=usb-1"));
  for (const char* refused : {"A", "=usb-1", "A=", " A=usb-1"})
    EXPECT_FALSE(ReadNamedSlot(refused)) << refused;
}

// A hook's command is split into its words here, never by a shell.
TEST(HookCommand, WordsQuotesAndRefusals) {
  struct Case {
    const char* command;
    std::vector<std::string> words;  // empty: refused
  };
  // Quotes and backslashes group characters, while $( ), backquotes, ; | and > are plain text in
  // the words. An empty quoted word is kept as an argument but refused as the program's name.
  // Unclosed quotes, a backslash at the end, newlines and control characters are refused.
  const Case cases[] = {
      {"/usr/bin/label-print --printer line3", {"/usr/bin/label-print", "--printer", "line3"}},
      {"  mes-send\t-v  ", {"mes-send", "-v"}},
      {"'/opt/my tools/send' \"a \\\"b\\\" c\" it\\'s",
       {"/opt/my tools/send", "a \"b\" c", "it's"}},
      {"send '' x", {"send", "", "x"}},
      {"send $(rm -rf /) `x` ; y | z > f",
       {"send", "$(rm", "-rf", "/)", "`x`", ";", "y", "|", "z", ">", "f"}},
      {"", {}},
      {"   ", {}},
      {"'unclosed", {}},
      {"send \"unclosed", {}},
      {"ends\\", {}},
      {"send\nsecond", {}},
      {"send \x1b[2J", {}},
      {"'' x", {}},
  };
  for (const Case& c : cases) {
    const CliResult<std::vector<std::string>> split = SplitHookCommand(c.command);
    // An empty list marks a refusal. No accepted command needs it, since a command has at least
    // the program's name.
    if (c.words.empty()) {
      ASSERT_FALSE(split) << c.command;
      EXPECT_EQ(split.error().code, ExitCode::Usage);
      EXPECT_NE(split.error().message.find("--hook"), std::string::npos);
    } else {
      ASSERT_TRUE(split) << c.command << ": " << split.error().message;
      EXPECT_EQ(split.value(), c.words) << c.command;
    }
  }
}

}  // namespace
