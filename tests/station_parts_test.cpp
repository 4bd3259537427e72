// The station's pieces on their own: the screen at a known width, scanned lines, the order in
// which slots take ids, the harness watch, the keyboard's line editing, the events' lines.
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

TEST(StationScreen, RowsAndTotals_FitTheWidth) {
  SlotRow flashing = Row("A", SlotPhase::Flashing);
  flashing.percent = 42;
  flashing.dut_id = "UNIT-7";
  SlotRow testing = Row("B", SlotPhase::Testing);
  testing.step = 5;
  SlotRow rejected = Row("C", SlotPhase::Failed,
                         "Вход X5:A12 не стал активным: обрыв провода шага 4 или его контакта");
  rejected.harness_suspect = true;
  const std::vector<SlotRow> rows{Row("pci-0000:00:14.0-usb-0:2.1:1.0", SlotPhase::Empty), flashing,
                                  testing, Row("D", SlotPhase::Passed), rejected};
  const std::string scanning = "UNIT-8";
  constexpr int kWidth = 60;
  const auto lines = ScreenLines("tv7r45-cli station line-3", rows, {3, 2, 1}, &scanning, kWidth);
  ASSERT_EQ(lines.size(), 2 + rows.size() + 2);
  for (const std::string& line : lines)
    EXPECT_LE(CodePoints(line), kWidth) << line;
  EXPECT_NE(lines[2].find("empty"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("UNIT-7"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("flashing 42 %"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("testing step 5/23"), std::string::npos) << lines[4];
  EXPECT_NE(lines[5].find("ГОДЕН"), std::string::npos) << lines[5];
  // The warning first: the finding is what the width cuts.
  EXPECT_NE(lines[6].find("проверьте жгут  БРАК  Вх"), std::string::npos) << lines[6];
  EXPECT_EQ(lines[7], "units 3  passed 2  failed 1  yield 66.7 %");
  EXPECT_EQ(lines[8], "scan: UNIT-8");
}

// A board's serial names its slot and its unit where it has no port and no id: its bytes are
// shown, never obeyed, and the columns stay where they are.
TEST(StationScreen, OutsideBytesShownEscaped) {
  SlotRow row = Row("EVIL\x1b[2J", SlotPhase::Passed);
  row.serial = "SN\n\xff";
  const std::string scanning = "AB\x9b";
  const auto lines = ScreenLines("station\x1b]0;x\x07", {row}, {}, &scanning, 80);
  for (const std::string& line : lines) {
    for (const char c : line)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  }
  EXPECT_EQ(lines[2].substr(0, 20), "EVIL\\x1b[2J       SN");
  EXPECT_NE(lines[2].find("SN\\n\\xff"), std::string::npos) << lines[2];
}

TEST(StationScreen, NoUnitsYet_YieldUnknown) {
  EXPECT_EQ(TotalsText({}), "units 0  passed 0  failed 0  yield -");
}

TEST(StationScreen, FitText_CutsCodePointsNotBytes) {
  EXPECT_EQ(FitText("ГОДЕН", 3), "ГОД");
  EXPECT_EQ(FitText("abc", 5), "abc");
}

TEST(StationScreen, Redraw_FromTheTopClearingEachLine) {
  EXPECT_EQ(RedrawText({"a", "b"}), "\033[Ha\033[K\nb\033[K\n\033[J");
}

struct ScanCase {
  const char* line;
  const char* slot;
  const char* id;
};

TEST(ScannedLine, SlotPrefixOrPlainId) {
  const std::set<std::string> slots{"A", "pci-0000:00:14.0-usb-0:2.1:1.0", "pci-0000"};
  const ScanCase cases[] = {
      {"UNIT-1", "", "UNIT-1"},
      {"A:UNIT-1", "A", "UNIT-1"},
      {"  A:UNIT-1\r\n", "A", "UNIT-1"},
      {"B:UNIT-1", "", "B:UNIT-1"},  // no slot B: the colon is the id's
      {"pci-0000:00:14.0-usb-0:2.1:1.0:U9", "pci-0000:00:14.0-usb-0:2.1:1.0", "U9"},
  };
  for (const ScanCase& c : cases) {
    const auto scanned = ReadScannedLine(c.line, slots);
    ASSERT_TRUE(scanned) << c.line;
    EXPECT_EQ(scanned.value(), (ScannedId{c.slot, c.id})) << c.line;
  }
  for (const char* refused : {"", "   ", "A:", "A:\x01X"}) {
    const auto scanned = ReadScannedLine(refused, slots);
    EXPECT_FALSE(scanned) << refused;
  }
}

TEST(ScannedIds, PlainIdGoesToTheSlotWaitingLongest) {
  ScannedIds ids;
  EXPECT_FALSE(ids.take("B", 0ms));  // B waits first
  EXPECT_FALSE(ids.take("A", 0ms));
  ids.add({"", "UNIT-1"});
  EXPECT_FALSE(ids.take("A", 0ms)) << "A came after B";
  EXPECT_EQ(ids.take("B", 0ms), "UNIT-1");
  ids.add({"", "UNIT-2"});
  EXPECT_EQ(ids.take("A", 0ms), "UNIT-2");
}

TEST(ScannedIds, SlotIdNotTakenByOthers_AndItsSlotDoesNotBlockPlainIds) {
  ScannedIds ids;
  EXPECT_FALSE(ids.take("A", 0ms));
  EXPECT_FALSE(ids.take("B", 0ms));
  ids.add({"B", "UNIT-B"});
  ids.add({"", "UNIT-1"});
  EXPECT_EQ(ids.take("A", 0ms), "UNIT-1");
  EXPECT_EQ(ids.take("B", 0ms), "UNIT-B");
  EXPECT_EQ(ids.pending(), 0u);
}

TEST(ScannedIds, WithdrawnSlotNoLongerHoldsUpOthers) {
  ScannedIds ids;
  EXPECT_FALSE(ids.take("A", 0ms));
  EXPECT_FALSE(ids.take("B", 0ms));
  ids.withdraw("A");
  ids.add({"", "UNIT-1"});
  EXPECT_EQ(ids.take("B", 0ms), "UNIT-1");
}

Finding DeadOutput(int output) {
  Finding finding;
  finding.kind = FindingKind::NoSignal;
  finding.outputs = {{output, "X2:B" + std::to_string(output)}};
  finding.inputs = {{1, 3, "X5:A12"}};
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
  finding.inputs.push_back({2, 4, ""});
  const SelfTestRun run = MakeSelfTestRun(RunFacts{}, {}, std::span(&finding, 1));
  ASSERT_EQ(run.findings.size(), 1u);
  const FindingRecord& kept = run.findings[0];
  EXPECT_EQ(FindingKey(finding), FindingLineKey(kept.kind, FindingLinesOf(kept.details_json)));
  EXPECT_EQ(FindingKey(finding), "no_signal in1.3 in2.4 out5");
}

TEST(ScannerKeys, LineEditing) {
  struct KeyCase {
    const char* typed;
    std::vector<std::string> lines;
  };
  const KeyCase cases[] = {
      {"AB\r\n", {"AB"}},
      {"AB\nCD\n", {"AB", "CD"}},
      {"ABX\x7f\n", {"AB"}},
      {"AБ\b\n", {"A"}},
      {"A\x1b"
       "B\n",
       {"AB"}},
      {"\r\n\n", {}},
  };
  for (const KeyCase& c : cases) {
    std::string line;
    std::vector<std::string> lines;
    for (const char* p = c.typed; *p != '\0'; ++p) {
      if (auto finished = TypeInto(line, *p))
        lines.push_back(*finished);
    }
    EXPECT_EQ(lines, c.lines) << c.typed;
  }
}

TEST(StationEventLine, ParsesAsOneJsonObject) {
  const std::string line = EventLine("2026-12-15T08:00:00.000Z", "verdict", "A", "",
                                     {{"verdict", "БРАК"}, {"text", "quote \" and\nbreak, \xFF"}});
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["event"], "verdict");
  EXPECT_TRUE(parsed["dut_id"].is_null());
  EXPECT_EQ(parsed["verdict"], "БРАК");
}

TEST(SlotNames, PortNamedSlotSerialPath) {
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
