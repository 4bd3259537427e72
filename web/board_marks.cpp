/*
 * Joins the picture's dots with the board's tables into one list, built on first use, and looks
 * findings up in it. Describe() turns a dot's tag into a line, a connector point and a pin;
 * MarkedDots() then matches by the text of LineName(), so a finding marks a dot only when both
 * give the same name.
 */
#include "web/board_marks.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "board/connector_points.h"
#include "data/define.h"

namespace {

using board_picture::DotPort;

// The line a dot shows and its connector point, by the window's tag rule.
PictureDot Describe(const board_picture::Dot& dot) {
  PictureDot described;
  described.dot = &dot;
  FindingLine line;
  connector_points::Point point;
  if (dot.port == DotPort::Output) {
    line.side = LineSide::Output;
    line.output = dot.tag;
    point = connector_points::kOutputPoints[static_cast<std::size_t>(dot.tag - 1)];
    described.pin = OutputPin(dot.tag);
  } else if (dot.tag < kInputGroup2TagBase) {
    // Tags count from 1, so the points are read at tag - 1, while the masks are indexed by the tag
    // itself: tag 3 takes INPUT1_BITS[3] and kInput1Points[2]. A mask of 0x20 would give bit 5.
    line.group = 1;
    line.bit = std::countr_zero(INPUT1_BITS[static_cast<std::size_t>(dot.tag)]);
    point = connector_points::kInput1Points[static_cast<std::size_t>(dot.tag - 1)];
  } else {
    const int index = dot.tag - kInputGroup2TagBase;
    line.group = 2;
    line.bit = std::countr_zero(INPUT2_BITS[static_cast<std::size_t>(index)]);
    point = connector_points::kInput2Points[static_cast<std::size_t>(index - 1)];
  }
  // The input branches leave side at its default, which must be Input for the pin to be filled in.
  if (line.side == LineSide::Input)
    described.pin = InputPin(line.group, line.bit);
  described.connector = point.connector;
  described.position = point.position;
  described.line = LineName(line);
  return described;
}

std::vector<PictureDot> DescribeAll() {
  std::vector<PictureDot> dots;
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    for (const board_picture::Dot& dot : connector.dots)
      dots.push_back(Describe(dot));
  }
  return dots;
}

}  // namespace

const std::vector<PictureDot>& PictureDots() {
  static const std::vector<PictureDot> dots = DescribeAll();
  return dots;
}

std::vector<std::string_view> MarkedDots(std::span<const FindingLine> lines) {
  std::vector<std::string> names;
  for (const FindingLine& line : lines)
    names.push_back(LineName(line));
  std::vector<std::string_view> marked;
  for (const PictureDot& dot : PictureDots()) {
    if (std::ranges::find(names, dot.line) != names.end())
      marked.push_back(dot.dot->shape);
  }
  return marked;
}
