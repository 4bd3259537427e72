// The indicator map and the render methods: which dot shows which port bit, how port images are
// drawn, and the output check boxes' handler that a redraw runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "data/define.h"
#include "tests/support/main_form_test_access.h"
#include "tests/support/scripted_hid_platform.h"
#include "ui/shape.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Access = TMainFormTestAccess;

// Checks how the main form shows 32-bit port images on its dots and check boxes, and which HID
// commands follow from that. The map tests pin which control sits in which slot and which table
// entry its tag selects; the later tests draw masks through ShowOutputs, ShowInputs1 and
// ShowInputs2 and read the result back as sorted lists of control names by colour. Red marks an
// output that is on, green an input whose bit reads zero, white the rest. A changed output box
// runs its handler, which sends a command only while app_dev.connected is set, so tests queue the
// expected commands before drawing or clicking.
constexpr QColor kWhite{255, 255, 255};
constexpr QColor kRed{255, 0, 0};
constexpr QColor kGreen{0, 128, 0};

// Output bit of each output check box, slots 2 to 26 in order.
constexpr int kOutputBitBySlot[] = {24, 5,  3,  11, 10, 4,  2,  1,  0,  9,  8,  7, 6,
                                    15, 21, 16, 14, 13, 17, 18, 19, 20, 22, 23, 12};

// "00 55 08 01 00 00 00 <mask, little-endian>"
std::string PortCommand(std::uint8_t cmd, std::uint32_t mask) {
  // The mask goes out lowest byte first, each cast keeping just the low eight bits of the shifted
  // value. For slot 2, bit 24 gives 0x01000000, so the last four bytes are 00 00 00 01.
  const std::uint8_t report[] = {0x00,
                                 0x55,
                                 cmd,
                                 0x01,
                                 0x00,
                                 0x00,
                                 0x00,
                                 static_cast<std::uint8_t>(mask),
                                 static_cast<std::uint8_t>(mask >> 8),
                                 static_cast<std::uint8_t>(mask >> 16),
                                 static_cast<std::uint8_t>(mask >> 24)};
  return Hex(report);
}

// Members are destroyed in reverse order: the form goes first, while the binding and the scripted
// platform it was built on still exist. Keep hid, binding and form declared in this order.
class IndicatorTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test early. app_dev outlives the fixture, so its flag
  // is cleared here; left set, it would make the next test's form start out connected.
  void TearDown() override {
    hid.verify_all_used();
    app_dev.connected = false;
  }

  // The application firmware answers on an open handle.
  void Connect() {
    // The handle and the flag are set directly, without the form's own search for a board, so the
    // scripted commands begin with those the test itself causes.
    Access::HidHandle(form) = hid.open("board");
    app_dev.connected = true;
  }

  // Returns null when no child has both this name and this type, so callers check before use.
  TShape* Dot(const char* name) const { return form.findChild<TShape*>(name); }
  QCheckBox* Box(const char* name) const { return form.findChild<QCheckBox*>(name); }

  // Names of the dots of the given colour, sorted.
  QStringList DotsOf(const QColor& color) const {
    // The names come back in string order, where "Shape10" precedes "Shape2". Expected lists
    // therefore go through Sorted unless they are already written in that order.
    QStringList names;
    for (const TShape* dot : form.findChildren<TShape*>()) {
      if (dot->brush_color() == color)
        names << dot->objectName();
    }
    names.sort();
    return names;
  }
  QStringList CheckedBoxes() const {
    QStringList names;
    // Slot 1 holds no box, so the walk starts at 2; starting at 1 would dereference null.
    for (int slot = 2; slot <= 26; ++slot) {
      const QCheckBox* box = Access::output_check_array(form)[slot];
      if (box->isChecked())
        names << box->objectName();
    }
    names.sort();
    return names;
  }

  ScriptedHidPlatform hid;
  ScopedHidBinding binding{hid};
  TMainForm form;
};

// Takes the list by value, so the caller's own list keeps its order.
QStringList Sorted(QStringList names) {
  names.sort();
  return names;
}

// ---- The map --------------------------------------------------------------------------------

TEST_F(IndicatorTest, Map_SlotsHoldTheFormsControls) {
  // Listed from slot 1, so slot n is entry n - 1. The null is entry 16, hence slot 17 must be
  // empty.
  const char* const input_dots[] = {
      "Shape1",  "Shape2",  "Shape3",  "Shape4",  "Shape5",  "Shape6",  "Shape7",  "Shape8",
      "Shape9",  "Shape10", "Shape11", "Shape12", "Shape13", "Shape14", "Shape29", "Shape42",
      nullptr,   "Shape44", "Shape33", "Shape34", "Shape35", "Shape36", "Shape37", "Shape38",
      "Shape39", "Shape40", "Shape41", "Shape54", "Shape55", "Shape56", "Shape57", "Shape58",
      "Shape59", "Shape60", "Shape61", "Shape62", "Shape63", "Shape64", "Shape65", "Shape66",
      "Shape67", "Shape68", "Shape69"};
  const auto& inputs = Access::input_bulb_array(form);
  for (int slot = 1; slot <= 43; ++slot) {
    const char* expected = input_dots[slot - 1];
    if (expected == nullptr) {
      EXPECT_EQ(inputs[slot], nullptr) << "input slot " << slot;
    } else {
      // ASSERT rather than EXPECT: the next line dereferences the pointer.
      ASSERT_NE(inputs[slot], nullptr) << "input slot " << slot;
      EXPECT_EQ(inputs[slot]->objectName(), expected) << "input slot " << slot;
    }
  }

  struct OutputSlot {
    const char* dot;
    const char* box;
  };
  // The first entry is slot 2, hence the slot - 2 below. Dot and box numbers agree only up to 28:
  // then Shape45 to Shape53 go with CheckBox33 to CheckBox41, and Shape30 to Shape32 with
  // CheckBox42 to CheckBox44.
  const OutputSlot output_slots[] = {
      {"Shape16", "CheckBox16"}, {"Shape17", "CheckBox17"}, {"Shape18", "CheckBox18"},
      {"Shape19", "CheckBox19"}, {"Shape20", "CheckBox20"}, {"Shape21", "CheckBox21"},
      {"Shape22", "CheckBox22"}, {"Shape23", "CheckBox23"}, {"Shape24", "CheckBox24"},
      {"Shape25", "CheckBox25"}, {"Shape26", "CheckBox26"}, {"Shape27", "CheckBox27"},
      {"Shape28", "CheckBox28"}, {"Shape45", "CheckBox33"}, {"Shape46", "CheckBox34"},
      {"Shape47", "CheckBox35"}, {"Shape48", "CheckBox36"}, {"Shape49", "CheckBox37"},
      {"Shape50", "CheckBox38"}, {"Shape51", "CheckBox39"}, {"Shape52", "CheckBox40"},
      {"Shape53", "CheckBox41"}, {"Shape30", "CheckBox42"}, {"Shape31", "CheckBox43"},
      {"Shape32", "CheckBox44"}};
  const auto& dots = Access::output_bulb_array(form);
  const auto& boxes = Access::output_check_array(form);
  EXPECT_EQ(dots[1], nullptr);
  EXPECT_EQ(boxes[1], nullptr);
  for (int slot = 2; slot <= 26; ++slot) {
    ASSERT_NE(dots[slot], nullptr) << "output slot " << slot;
    ASSERT_NE(boxes[slot], nullptr) << "output slot " << slot;
    EXPECT_EQ(dots[slot]->objectName(), output_slots[slot - 2].dot) << "output slot " << slot;
    EXPECT_EQ(boxes[slot]->objectName(), output_slots[slot - 2].box) << "output slot " << slot;
    // Slot n is output n: the dot and its box carry the slot's number as their tag.
    EXPECT_EQ(dots[slot]->Tag, slot);
    // The box is a plain QCheckBox with no Tag member of its own, so its number is read through
    // the Tag() helper.
    EXPECT_EQ(Tag(boxes[slot]), slot);
  }
}

TEST_F(IndicatorTest, Map_EveryBitShownByExactlyOneDot_ExceptOutput1AndInput1Entry4) {
  // Counters are indexed by tag, which starts at 1; entry 0 stays unused, hence the extra element
  // and the loops from 1.
  std::vector<int> outputs(OUTPUT_BITS.size() + 1), group1(INPUT1_BITS.size() + 1),
      group2(INPUT2_BITS.size() + 1);
  // A set, so a dot placed in two slots counts once and the total below falls short.
  QSet<const TShape*> mapped;

  const auto& dots = Access::output_bulb_array(form);
  for (int slot = 1; slot <= 26; ++slot) {
    if (dots[slot] == nullptr)
      continue;
    mapped.insert(dots[slot]);
    const int tag = dots[slot]->Tag;
    // The range check comes before the tag is used as an index, so a wrong tag fails the test
    // instead of writing past the counters.
    ASSERT_TRUE(tag >= 1 && tag <= 26) << "output slot " << slot << " tag " << tag;
    ++outputs[tag];
  }
  const auto& inputs = Access::input_bulb_array(form);
  for (int slot = 1; slot <= 43; ++slot) {
    if (inputs[slot] == nullptr)
      continue;
    mapped.insert(inputs[slot]);
    const int tag = inputs[slot]->Tag;
    // An input tag carries its group in the hundreds: 4 would be entry 4 of the first table, 104
    // entry 4 of the second.
    if (tag / 100 == 0) {
      ASSERT_TRUE(tag >= 1 && tag <= 23) << "input slot " << slot << " tag " << tag;
      ++group1[tag];
    } else {
      ASSERT_TRUE(tag >= 101 && tag <= 120) << "input slot " << slot << " tag " << tag;
      ++group2[tag % 100];
    }
  }

  for (std::size_t i = 1; i < outputs.size(); ++i) {
    EXPECT_EQ(outputs[i], i == 1 ? 0 : 1) << "OUTPUT_BITS[" << i << "]";
  }
  for (std::size_t i = 1; i < group1.size(); ++i) {
    EXPECT_EQ(group1[i], i == 4 ? 0 : 1) << "INPUT1_BITS[" << i << "]";
  }
  for (std::size_t i = 1; i < group2.size(); ++i) {
    EXPECT_EQ(group2[i], 1) << "INPUT2_BITS[" << i << "]";
  }
  // No dot of the picture is left out of the map.
  EXPECT_EQ(mapped.size(), 67);
  // 25 output dots and 42 input dots make 67. The form having just as many TShape children as the
  // map is what proves none is left out.
  EXPECT_EQ(form.findChildren<TShape*>().size(), 67);
}

// ---- Outputs --------------------------------------------------------------------------------

TEST_F(IndicatorTest, ShowOutputs_RedDotsAndCheckedBoxesFollowTheImage) {
  struct Case {
    const char* name;
    std::uint32_t mask;
    QStringList red;
    QStringList checked;
  };
  // The masks are drawn in turn on one form, so order matters: the two cases expecting nothing
  // after a lit one also prove that old dots and boxes are cleared. 0x01001000 is bits 24 and 12,
  // that is slots 2 and 26.
  const Case cases[] = {
      {"OnlyOutput1_NoDot", 0x02000000, {}, {}},
      {"Step4Outputs", 0x01001000, {"Shape16", "Shape32"}, {"CheckBox16", "CheckBox44"}},
      {"BitsOutsideTheTable", 0xFC000000, {}, {}},
      {"Output26Only", 0x00001000, {"Shape32"}, {"CheckBox44"}},
      {"Zero", 0, {}, {}},
  };
  // Not connected: the boxes change, but nothing is sent.
  Connect();
  // The handle stays open, so it is the flag alone that must hold the commands back.
  app_dev.connected = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.ShowOutputs(c.mask);
    EXPECT_EQ(DotsOf(kRed), Sorted(c.red));
    // With the red ones set aside, all 67 dots must be white, which also shows that drawing
    // outputs leaves the input dots alone.
    EXPECT_EQ(DotsOf(kWhite).size() + c.red.size(), 67);
    EXPECT_EQ(CheckedBoxes(), Sorted(c.checked));
  }
  EXPECT_EQ(hid.transfers(), 0);
}

TEST_F(IndicatorTest, ShowOutputs_AllOnThenZero_RunsTheHandlerForEveryBoxInSlotOrder) {
  Connect();
  // One command per box, each with a single bit, queued in slot order rather than bit order: bit
  // 24 first, bit 12 last.
  for (int bit : kOutputBitBySlot)
    hid.expect_set(PortCommand(CMD_PORT_SET, 1u << bit));
  // Bits 0 to 25 are set, but bit 25 belongs to output 1, which has neither dot nor box, so 25 of
  // each light up.
  form.ShowOutputs(0x03FFFFFF);
  EXPECT_EQ(DotsOf(kRed).size(), 25);
  EXPECT_EQ(CheckedBoxes().size(), 25);
  // Checked before the clear commands are queued, so a missing set command is reported at this
  // stage and not mixed with the second half.
  hid.verify_all_used();

  for (int bit : kOutputBitBySlot)
    hid.expect_set(PortCommand(CMD_PORT_CLEAR, 1u << bit));
  form.ShowOutputs(0);
  EXPECT_TRUE(DotsOf(kRed).isEmpty());
  EXPECT_EQ(DotsOf(kWhite).size(), 67);
  EXPECT_TRUE(CheckedBoxes().isEmpty());
}

TEST_F(IndicatorTest, ShowOutputs_SameImageTwice_SecondRunsNoHandler) {
  Connect();
  hid.expect_set(PortCommand(CMD_PORT_SET, 0x01000000));
  hid.expect_set(PortCommand(CMD_PORT_SET, 0x00001000));
  form.ShowOutputs(0x01001000);
  hid.verify_all_used();
  // The count is taken after the first image, so the comparison below covers the second call only.
  const int transfers = hid.transfers();

  form.ShowOutputs(0x01001000);
  EXPECT_EQ(hid.transfers(), transfers);
  EXPECT_EQ(DotsOf(kRed), QStringList({"Shape16", "Shape32"}));
}

TEST_F(IndicatorTest, CheckBoxClick_SendsSetOrClearOfTheBoxOutput) {
  QCheckBox* box = Box("CheckBox16");
  ASSERT_NE(box, nullptr);
  Connect();
  // Written out as bytes instead of built by PortCommand, so a mistake in that helper cannot hide
  // one in the form. CheckBox16 is slot 2, bit 24: the 01 falls in the last byte.
  hid.expect_set("00 55 08 01 00 00 00 00 00 00 01");
  box->click();
  hid.expect_set("00 55 0A 01 00 00 00 00 00 00 01");
  box->click();
  hid.verify_all_used();

  // Not connected: the click only changes the box.
  app_dev.connected = false;
  // The two clicks above left the box unchecked, so this third one must leave it checked.
  box->click();
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(DotsOf(kRed).size(), 0) << "a click draws nothing";
}

// ---- Inputs ---------------------------------------------------------------------------------

const QStringList kGroup1Dots = {"Shape9",  "Shape29", "Shape42", "Shape44", "Shape35", "Shape36",
                                 "Shape37", "Shape38", "Shape39", "Shape40", "Shape41", "Shape54",
                                 "Shape55", "Shape56", "Shape57", "Shape58", "Shape59", "Shape60",
                                 "Shape61", "Shape62", "Shape63", "Shape64"};

enum class Group { k1, k2 };

struct InputCase {
  const char* name;
  Group other;  // drawn first, to see that it is left alone
  std::uint32_t other_mask;
  Group group;
  std::uint32_t mask;
  QStringList green;

  // GoogleTest finds this by argument lookup and prints the case's name in failures; without it
  // the struct would be dumped as raw bytes.
  friend void PrintTo(const InputCase& c, std::ostream* out) { *out << c.name; }
};

class ShowInputsTest : public IndicatorTest, public ::testing::WithParamInterface<InputCase> {
 protected:
  void Show(Group group, std::uint32_t mask) {
    if (group == Group::k1) {
      form.ShowInputs1(mask);
    } else {
      form.ShowInputs2(mask);
    }
  }
};

TEST_P(ShowInputsTest, GreenWhereTheBitReadsZero_OtherGroupUntouched) {
  const InputCase& c = GetParam();
  Show(c.other, c.other_mask);
  // Taken after the first group is drawn, so the final list must be this one plus the new group's.
  // In the case with other_mask 0, 22 dots are green already and Shape8 joins them, making 23.
  const QStringList other_green = DotsOf(kGreen);
  Show(c.group, c.mask);
  EXPECT_EQ(DotsOf(kGreen), Sorted(c.green + other_green));
  // No dot may be red: drawing inputs must not touch the outputs' colours.
  EXPECT_EQ(DotsOf(kGreen).size() + DotsOf(kWhite).size(), 67);
  EXPECT_TRUE(CheckedBoxes().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Images, ShowInputsTest,
    ::testing::Values(
        InputCase{"Group1Zero_All22Green", Group::k2, 0xFFFFFFFF, Group::k1, 0, kGroup1Dots},
        InputCase{"Group1AllButBit27_OnlyX1Position9",
                  Group::k2,
                  0xFFFFFFFF,
                  Group::k1,
                  ~(1u << 27),
                  {"Shape9"}},
        InputCase{
            "Group1AllButBit10_NoDotShowsIt", Group::k2, 0xFFFFFFFF, Group::k1, ~(1u << 10), {}},
        InputCase{"Group1AllButBit17_X6Position9",
                  Group::k2,
                  0xFFFFFFFF,
                  Group::k1,
                  ~(1u << 17),
                  {"Shape61"}},
        InputCase{"Group2AllButBit0_OnlyX1Position8", Group::k1, 0, Group::k2, ~1u, {"Shape8"}},
        InputCase{"Group2Zero_All20Green",
                  Group::k1,
                  0xFFFFFFFF,
                  Group::k2,
                  0,
                  {"Shape1",  "Shape2",  "Shape3",  "Shape4",  "Shape5",  "Shape6",  "Shape7",
                   "Shape8",  "Shape10", "Shape11", "Shape12", "Shape13", "Shape14", "Shape33",
                   "Shape34", "Shape65", "Shape66", "Shape67", "Shape68", "Shape69"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndicatorTest, ShowInputs_ActiveThenQuiet_DotTurnsWhiteAgain) {
  // All 20 dots of the group go green first; otherwise the second image would prove nothing, since
  // dots start white.
  form.ShowInputs2(0);
  form.ShowInputs2(0xFFFFFFFF);
  EXPECT_TRUE(DotsOf(kGreen).isEmpty());
}

// ---- The dot --------------------------------------------------------------------------------

TEST(ShapeTest, PaintsItsBrushColourInsideABlackOutline) {
  TShape dot;
  EXPECT_EQ(dot.size(), QSize(10, 10));
  EXPECT_EQ(dot.brush_color(), kWhite);
  const QPoint centre(5, 5);
  // grab() renders the widget without showing it, so the pixel comes from its real painting code.
  EXPECT_EQ(dot.grab().toImage().pixelColor(centre), kWhite);

  dot.set_brush_color(kRed);
  const QImage image = dot.grab().toImage();
  EXPECT_EQ(image.pixelColor(centre), kRed);
  // Asks for a dark pixel rather than exact black, so an edge partly blended with its surroundings
  // still passes.
  EXPECT_LT(image.pixelColor(5, 0).lightness(), 128) << "outline at the top edge";
  EXPECT_NE(image.pixelColor(0, 0), kRed) << "the corner lies outside the circle";
}

}  // namespace
