// The board picture: where the window draws each connector's dots and caption, in pixels from
// the picture's top left corner. The window builds its dots and check boxes from these tables and
// the dashboard draws the same picture from them, so both show one board.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace board_picture {

// The picture's size: the window's board panel.
inline constexpr int kWidth = 688;
inline constexpr int kHeight = 452;
// A dot is a circle of this diameter, its place being its top left corner.
inline constexpr int kDotSize = 10;

struct Place {
  int x = 0;
  int y = 0;
};

enum class DotPort { Input, Output };

// One dot; an output dot also names the check box beside it. tag selects the port bit the dot
// shows (the window's tag rule: outputs 1..26, inputs 1..99 of group 1, 101..120 of group 2);
// slot is the dot's place in the window's indicator arrays.
struct Dot {
  std::string_view shape;
  Place place;
  int tag = 0;
  DotPort port = DotPort::Input;
  int slot = 0;
  std::string_view check{};
  Place check_place{};
};

inline constexpr DotPort kIn = DotPort::Input;
inline constexpr DotPort kOut = DotPort::Output;

// "X1", top edge.
inline constexpr Dot kX1Dots[] = {
    {"Shape1", {99, 37}, 101, kIn, 1},    {"Shape2", {123, 37}, 102, kIn, 2},
    {"Shape3", {144, 37}, 103, kIn, 3},   {"Shape4", {167, 37}, 104, kIn, 4},
    {"Shape5", {190, 37}, 105, kIn, 5},   {"Shape6", {213, 37}, 106, kIn, 6},
    {"Shape7", {236, 37}, 107, kIn, 7},   {"Shape8", {259, 37}, 108, kIn, 8},
    {"Shape9", {282, 37}, 1, kIn, 9},     {"Shape10", {305, 37}, 109, kIn, 10},
    {"Shape11", {327, 37}, 110, kIn, 11}, {"Shape12", {350, 37}, 111, kIn, 12},
    {"Shape13", {374, 37}, 112, kIn, 13}, {"Shape14", {396, 37}, 113, kIn, 14},
};

// "X2", top edge, check boxes below the dots.
inline constexpr Dot kX2Dots[] = {
    {"Shape16", {473, 35}, 2, kOut, 2, "CheckBox16", {473, 46}},
    {"Shape17", {496, 35}, 3, kOut, 3, "CheckBox17", {496, 46}},
    {"Shape18", {519, 35}, 4, kOut, 4, "CheckBox18", {519, 46}},
    {"Shape19", {542, 35}, 5, kOut, 5, "CheckBox19", {542, 46}},
    {"Shape20", {565, 35}, 6, kOut, 6, "CheckBox20", {565, 46}},
    {"Shape21", {588, 35}, 7, kOut, 7, "CheckBox21", {588, 46}},
};

// "X3", right edge, check boxes left of the dots.
inline constexpr Dot kX3Dots[] = {
    {"Shape22", {641, 138}, 8, kOut, 8, "CheckBox22", {618, 135}},
    {"Shape23", {641, 161}, 9, kOut, 9, "CheckBox23", {618, 158}},
    {"Shape24", {641, 184}, 10, kOut, 10, "CheckBox24", {618, 181}},
    {"Shape25", {641, 207}, 11, kOut, 11, "CheckBox25", {618, 204}},
    {"Shape26", {641, 230}, 12, kOut, 12, "CheckBox26", {618, 227}},
    {"Shape27", {641, 253}, 13, kOut, 13, "CheckBox27", {618, 250}},
    {"Shape28", {641, 276}, 14, kOut, 14, "CheckBox28", {618, 273}},
    {"Shape29", {641, 299}, 2, kIn, 15},
};

// "X4", bottom edge, check boxes above the dots; positions 2 and 4 have no dot.
inline constexpr Dot kX4Dots[] = {
    {"Shape42", {388, 412}, 3, kIn, 16},
    {"Shape44", {425, 411}, 5, kIn, 18},
    {"Shape45", {462, 412}, 15, kOut, 15, "CheckBox33", {463, 389}},
    {"Shape46", {485, 412}, 16, kOut, 16, "CheckBox34", {486, 389}},
    {"Shape47", {508, 412}, 17, kOut, 17, "CheckBox35", {509, 389}},
    {"Shape48", {531, 412}, 18, kOut, 18, "CheckBox36", {532, 389}},
    {"Shape49", {554, 412}, 19, kOut, 19, "CheckBox37", {555, 389}},
    {"Shape50", {577, 412}, 20, kOut, 20, "CheckBox38", {578, 389}},
    {"Shape51", {600, 412}, 21, kOut, 21, "CheckBox39", {601, 389}},
    {"Shape52", {622, 412}, 22, kOut, 22, "CheckBox40", {624, 389}},
    {"Shape53", {645, 412}, 23, kOut, 23, "CheckBox41", {647, 389}},
};

// "X5", bottom edge, check boxes above the output dots.
inline constexpr Dot kX5Dots[] = {
    {"Shape30", {90, 412}, 24, kOut, 24, "CheckBox42", {90, 389}},
    {"Shape31", {112, 412}, 25, kOut, 25, "CheckBox43", {113, 389}},
    {"Shape32", {135, 412}, 26, kOut, 26, "CheckBox44", {136, 389}},
    {"Shape33", {174, 412}, 114, kIn, 19},
    {"Shape34", {197, 412}, 115, kIn, 20},
    {"Shape35", {220, 412}, 6, kIn, 21},
    {"Shape36", {243, 412}, 7, kIn, 22},
    {"Shape37", {266, 412}, 8, kIn, 23},
    {"Shape38", {289, 412}, 9, kIn, 24},
    {"Shape39", {312, 412}, 10, kIn, 25},
    {"Shape40", {334, 412}, 11, kIn, 26},
};

// "X6", left edge.
inline constexpr Dot kX6Dots[] = {
    {"Shape41", {38, 44}, 12, kIn, 27},   {"Shape54", {38, 67}, 13, kIn, 28},
    {"Shape55", {38, 90}, 14, kIn, 29},   {"Shape56", {38, 113}, 15, kIn, 30},
    {"Shape57", {38, 136}, 16, kIn, 31},  {"Shape58", {38, 159}, 17, kIn, 32},
    {"Shape59", {38, 182}, 18, kIn, 33},  {"Shape60", {38, 205}, 19, kIn, 34},
    {"Shape61", {38, 228}, 20, kIn, 35},  {"Shape62", {38, 251}, 21, kIn, 36},
    {"Shape63", {38, 274}, 22, kIn, 37},  {"Shape64", {38, 297}, 23, kIn, 38},
    {"Shape65", {38, 320}, 116, kIn, 39}, {"Shape66", {38, 343}, 117, kIn, 40},
    {"Shape67", {38, 366}, 118, kIn, 41}, {"Shape68", {38, 389}, 119, kIn, 42},
    {"Shape69", {38, 412}, 120, kIn, 43},
};

// A connector: its name, its dots, and its caption (the window's label and the label's place).
struct Connector {
  std::string_view name;
  std::span<const Dot> dots;
  std::string_view caption_label;
  Place caption_place;
};

inline constexpr std::array<Connector, 6> kConnectors{{
    {"X1", kX1Dots, "Label3", {213, 6}},
    {"X2", kX2Dots, "Label4", {514, 6}},
    {"X3", kX3Dots, "Label5", {661, 219}},
    {"X4", kX4Dots, "Label6", {490, 429}},
    {"X5", kX5Dots, "Label7", {195, 429}},
    {"X6", kX6Dots, "Label8", {8, 220}},
}};

}  // namespace board_picture
