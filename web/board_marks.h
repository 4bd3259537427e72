// The board picture as the page draws it, and which of its dots the lines of a run's findings
// mark. The dots and captions are the window's (board_picture.h); which bit and pin a dot shows
// comes from the board's connector points.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/board_picture.h"
#include "history/finding_lines.h"

// One dot with what it shows: its line ("in1.5", "out3", as LineName names them), the
// connector's position and the plan's pin there ("X5:A12"; empty where the plan names none).
struct PictureDot {
  const board_picture::Dot* dot = nullptr;
  std::string_view connector;
  int position = 0;
  std::string line;
  std::string_view pin;
};

// Every dot of the picture, connector by connector as the tables list them.
const std::vector<PictureDot>& PictureDots();

// The dots (their shape names) that lines name, each once, in the picture's order. A line with no
// dot (output 1, an input bit without one) marks none.
std::vector<std::string_view> MarkedDots(std::span<const FindingLine> lines);
