// An emulated shift's file as the sim layer reads it: what a good file gives, and every way a
// file is refused with its line and key.
#include <gtest/gtest.h>

#include <string>

#include "sim/board_emulator.h"
#include "sim/scenario.h"

namespace {

constexpr char kTwoSlots[] = R"(
[[slot]]
port = "sim-usb-1"
harness = ["dead:5"]

[[slot]]
port = "sim-usb-2"
)";

// Units name their slot by port, and the parsed unit holds the slot's index instead. The first
// unit names the second slot on purpose, so an index taken from the unit's own position would show
// up as wrong.
TEST(Scenario, GoodFile_GivesSlotsAndUnitsInOrder) {
  const std::string text = std::string(kTwoSlots) + R"(
[[unit]]
slot = "sim-usb-2"
serial = "SN-1"
kind = "bootloader"
faults = ["no-restart", "short:1.3"]
pause = 1.5

[[unit]]
slot = "sim-usb-1"
serial = "SN-2"
kind = "app"
version = "1.0.7"
stay = 2
repeat = 3
)";
  const auto parsed = ParseScenario(text, "shift.toml");
  ASSERT_TRUE(parsed) << parsed.error().message;
  const Scenario& scenario = parsed.value();
  ASSERT_EQ(scenario.slots.size(), 2U);
  EXPECT_EQ(scenario.slots[0].port, "sim-usb-1");
  ASSERT_EQ(scenario.slots[0].harness.size(), 1U);
  EXPECT_EQ(scenario.slots[0].harness[0].kind, HarnessFaultKind::Dead);
  ASSERT_EQ(scenario.units.size(), 2U);
  const ScenarioUnit& first = scenario.units[0];
  EXPECT_EQ(first.slot, 1U);
  EXPECT_EQ(first.kind, FirmwareKind::Bootloader);
  EXPECT_EQ(first.faults.size(), 2U);
  EXPECT_DOUBLE_EQ(first.pause_s, 1.5);
  // The first unit gives neither stay nor after-verdict, so stay must remain empty rather than 0,
  // and the default delay after the verdict applies.
  EXPECT_FALSE(first.stay_s);
  EXPECT_DOUBLE_EQ(first.after_verdict_s, kDefaultAfterVerdictSeconds);
  const ScenarioUnit& second = scenario.units[1];
  EXPECT_EQ(second.slot, 0U);
  // Each part of the version takes one byte, with the last part lowest: 1.0.7 is 1 in bits 16 to
  // 23, 0 in bits 8 to 15 and 7 in bits 0 to 7.
  EXPECT_EQ(second.version, 0x00010007U);
  EXPECT_EQ(second.stay_s, 2.0);
  EXPECT_EQ(second.repeat, 3);
}

// The unit gives only the two keys it cannot do without, slot and serial. The kind then falls back
// to the marked application, and the version to the one an update would install.
TEST(Scenario, ApplicationBoardsRunTheCarriedVersionUnlessTold) {
  const auto parsed = ParseScenario(
      std::string(kTwoSlots) + "[[unit]]\nslot = \"sim-usb-1\"\nserial = \"A\"\n", "s.toml");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed.value().units[0].version, BoardEmulator::kDefaultUpdateVersion);
  EXPECT_EQ(parsed.value().units[0].kind, FirmwareKind::MarkedApplication);
}

struct BadCase {
  const char* name;
  std::string text;  // after the two slots
  // A fragment that must occur somewhere in the error message, so a case can pin the line and key
  // without repeating the whole wording.
  const char* message;
};

TEST(Scenario, BadFiles_RefusedNamingLineAndKey) {
  const std::string unit = "[[unit]]\nslot = \"sim-usb-1\"\nserial = \"A\"\n";  // lines 8-10
  const BadCase cases[] = {
      {"NotToml", "[[unit]\n", "s.toml:8: "},
      {"UnknownSlotKey", "speed = 2\n" + unit, "s.toml:8: [[slot]] speed: unknown key"},
      {"UnknownUnitKey", unit + "colour = \"red\"\n", "s.toml:11: [[unit]] colour: unknown key"},
      {"UnitWithoutSerial", "[[unit]]\nslot = \"sim-usb-1\"\n", "serial is missing"},
      {"UnknownSlot", "[[unit]]\nslot = \"sim-usb-9\"\nserial = \"A\"\n",
       "s.toml:9: [[unit]] slot: sim-usb-9 is no [[slot]]'s port"},
      {"KindUnknown", unit + "kind = \"toaster\"\n", "s.toml:11: [[unit]] kind: toaster is none"},
      {"VersionNotOne", unit + "version = \"1.x\"\n", "[[unit]] version: 1.x is no version"},
      {"VersionOnBootloader",
       "[[unit]]\nslot = \"sim-usb-1\"\nserial = \"A\"\nkind = \"bootloader\"\nversion = "
       "\"1.0.9\"\n",
       "s.toml:12: [[unit]] version: a board in its bootloader"},
      {"PauseNotNumber", unit + "pause = \"soon\"\n",
       "s.toml:11: [[unit]] pause: must be a number"},
      {"PauseNegative", unit + "pause = -1\n", "[[unit]] pause: must be from 0"},
      {"StayAndAfterVerdict", unit + "stay = 1\nafter-verdict = 1\n",
       "either after stay or after its verdict"},
      {"FaultUnknown", unit + "faults = [\"gremlin\"]\n",
       "s.toml:11: [[unit]] faults: gremlin: not a fault"},
      {"FaultMalformed", unit + "faults = [\"dead:99\"]\n", "[[unit]] faults: dead:99"},
      {"RepeatZero", unit + "repeat = 0\n", "[[unit]] repeat: must be a whole number"},
      {"RepeatTooMany", unit + "repeat = 2000000\n", "[[unit]] repeat"},
      {"SerialWithEscape", "[[unit]]\nslot = \"sim-usb-1\"\nserial = \"A\\u001b[2J\"\n",
       "s.toml:10: [[unit]] serial: "},
      {"NoUnit", "", "no [[unit]]"},
      // Characters outside ASCII where the reader looks for white space: refused before it reads.
      {"CyrillicBareValue", "[[unit]]\nslot = \"sim-usb-1\"\nserial = Изделие\n",
       "s.toml:10: a character outside ASCII that is not in a quoted string"},
      {"PresentationFormThenNul", std::string("\xEF\xB3\xBF\0", 4), "s.toml:8: a character"},
      {"InASingleQuotedString", "[[unit]]\nslot = \"sim-usb-1\"\nserial = 'Б'\n",
       "s.toml:10: a character outside ASCII in a single-quoted string"},
      {"NotUtf8", "[[unit]]\nslot = \"sim-usb-1\"\nserial = \"\xff\"\n",
       "s.toml:10: bytes that are not UTF-8"},
  };
  for (const BadCase& c : cases) {
    const auto parsed = ParseScenario(std::string(kTwoSlots) + c.text, "s.toml");
    // Fatal, unlike the check below it: a file that was accepted has no error to read the message
    // from.
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().message.find(c.message), std::string::npos)
        << c.name << ": " << parsed.error().message;
  }
}

// Outside ASCII where it belongs: in quoted strings of every kind and in comments.
TEST(Scenario, TextOutsideAsciiInStringsAndComments_Read) {
  const std::string text = std::string(kTwoSlots) +
                           "# смена 1: Иванова\n[[unit]] # единица\nslot = \"sim-usb-1\"\n"
                           "serial = \"Изделие-1\"\n[[unit]]\nslot = \"sim-usb-2\"\n"
                           "serial = \"\"\"A \\\n  Изделие-2\"\"\"\n";
  const auto parsed = ParseScenario(text, "s.toml");
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(parsed.value().units.size(), 2u);
  EXPECT_EQ(parsed.value().units[0].serial, "Изделие-1");
  EXPECT_EQ(parsed.value().units[1].serial, "A Изделие-2");
}

TEST(Scenario, BadTopAndSlots_Refused) {
  const BadCase cases[] = {
      {"UnknownTopKey", "speed = 2\n[[slot]]\nport = \"a\"\n", "s.toml:1: speed: unknown key"},
      {"UnitNotATable", "unit = 3\n", "s.toml:1: unit: must be tables written [[unit]]"},
      {"PortTwice", "[[slot]]\nport = \"a\"\n[[slot]]\nport = \"a\"\n", "s.toml:4: [[slot]] port"},
      {"BoardFaultOnSlot", "[[slot]]\nport = \"a\"\nharness = [\"silent\"]\n",
       "only harness faults belong to a slot"},
      {"NoPort", "[[slot]]\nharness = []\n", "port is missing"},
  };
  for (const BadCase& c : cases) {
    const auto parsed = ParseScenario(c.text, "s.toml");
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_NE(parsed.error().message.find(c.message), std::string::npos)
        << c.name << ": " << parsed.error().message;
  }
}

// Both results are read as errors without asking first, since neither path can give a scenario.
// The current directory stands for something that exists but is not a regular file.
TEST(Scenario, File_MissingOrNotRegular_Refused) {
  EXPECT_NE(LoadScenario("/no/such/shift.toml").error().message.find("does not exist"),
            std::string::npos);
  EXPECT_NE(LoadScenario(".").error().message.find("is not a regular file"), std::string::npos);
}

}  // namespace
