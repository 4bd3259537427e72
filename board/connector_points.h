// Where each port bit comes out on the board: the connector and position of its dot on the
// window's board picture, and the pin that the loop-back plan's texts give for that position.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/define.h"

namespace connector_points {

// A dot of the board picture: connector "X1".."X6" and its position number there. An empty
// connector means that the bit has no dot.
struct Point {
  std::string_view connector;
  int position = 0;
};

inline constexpr int kInputGroupCount = 2;
inline constexpr int kPortBits = 32;

// Output n (OUTPUT_BITS[n]) at entry n - 1. Output 1 has no dot.
inline constexpr std::array<Point, OUTPUT_BITS.size()> kOutputPoints{{
    {},         {"X2", 2},  {"X2", 3}, {"X2", 4}, {"X2", 5}, {"X2", 6},  {"X2", 7},
    {"X3", 1},  {"X3", 2},  {"X3", 3}, {"X3", 4}, {"X3", 5}, {"X3", 6},  {"X3", 7},
    {"X4", 5},  {"X4", 6},  {"X4", 7}, {"X4", 8}, {"X4", 9}, {"X4", 10}, {"X4", 11},
    {"X4", 12}, {"X4", 13}, {"X5", 1}, {"X5", 2}, {"X5", 3},
}};

// Input INPUT1_BITS[t] at entry t - 1. Entry 4 has no dot.
inline constexpr std::array<Point, INPUT1_BITS.size()> kInput1Points{{
    {"X1", 9}, {"X3", 8},  {"X4", 1},  {},        {"X4", 3},  {"X5", 6},  {"X5", 7},  {"X5", 8},
    {"X5", 9}, {"X5", 10}, {"X5", 11}, {"X6", 1}, {"X6", 2},  {"X6", 3},  {"X6", 4},  {"X6", 5},
    {"X6", 6}, {"X6", 7},  {"X6", 8},  {"X6", 9}, {"X6", 10}, {"X6", 11}, {"X6", 12},
}};

// Input INPUT2_BITS[k] at entry k - 1.
inline constexpr std::array<Point, INPUT2_BITS.size()> kInput2Points{{
    {"X1", 1}, {"X1", 2},  {"X1", 3},  {"X1", 4},  {"X1", 5},  {"X1", 6},  {"X1", 7},
    {"X1", 8}, {"X1", 10}, {"X1", 11}, {"X1", 12}, {"X1", 13}, {"X1", 14}, {"X5", 4},
    {"X5", 5}, {"X6", 13}, {"X6", 14}, {"X6", 15}, {"X6", 16}, {"X6", 17},
}};

// A point of a plan text written with its position, as "X2:B28(4)": pin "X2:B28" on connector
// "X2" at position 4. A point joined to another by "/" keeps both ("X1:B30/X1:A30").
struct NumberedPoint {
  std::string_view pin;
  std::string_view connector;
  int position = 0;
};

inline constexpr std::size_t kConnectorNameSize = 2;  // "X1"

constexpr bool IsPointSeparator(char c) {
  return c == '\t' || c == ' ' || c == '+' || c == '-';
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Calls visit for each numbered point of a plan text, in text order.
template <typename Visit>
constexpr void ForEachNumberedPoint(std::string_view text, Visit visit) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (IsPointSeparator(c)) {
      start = at + 1;
    } else if (c == '(') {
      int position = 0;
      std::size_t end = at + 1;
      for (; end < text.size() && IsDigit(text[end]); ++end)
        position = position * 10 + (text[end] - '0');
      const std::string_view pin = text.substr(start, at - start);
      if (end < text.size() && text[end] == ')' && pin.size() > kConnectorNameSize)
        visit(NumberedPoint{pin, pin.substr(0, kConnectorNameSize), position});
      at = end;
      start = end + 1;
    }
  }
}

// The pin that the plan's output texts (outputs) or input texts give for a dot; empty when no
// text numbers that position.
constexpr std::string_view PlanPin(const Point& point, bool output) {
  std::string_view found;
  if (point.connector.empty())
    return found;
  for (const TTest& step : TEST_PLAN) {
    ForEachNumberedPoint(
        output ? step.output_text : step.input_text, [&](const NumberedPoint& numbered) {
          if (numbered.connector == point.connector && numbered.position == point.position) {
            found = numbered.pin;
          }
        });
  }
  return found;
}

template <std::size_t N>
constexpr std::array<std::string_view, N> OutputPinTable() {
  std::array<std::string_view, N> pins{};
  for (std::size_t i = 0; i < N; ++i)
    pins[i] = PlanPin(kOutputPoints[i], true);
  return pins;
}

// Pins of an input group by bit number of its port image.
template <std::size_t N>
constexpr std::array<std::string_view, kPortBits> InputPinTable(
    const BitTable<N>& bits, const std::array<Point, N>& points) {
  std::array<std::string_view, kPortBits> pins{};
  for (std::size_t i = 0; i < N; ++i)
    pins[std::countr_zero(bits.bits[i])] = PlanPin(points[i], false);
  return pins;
}

// Dots of an input group by bit number of its port image.
template <std::size_t N>
constexpr std::array<Point, kPortBits> InputPointTable(const BitTable<N>& bits,
                                                       const std::array<Point, N>& points) {
  std::array<Point, kPortBits> by_bit{};
  for (std::size_t i = 0; i < N; ++i)
    by_bit[std::countr_zero(bits.bits[i])] = points[i];
  return by_bit;
}

inline constexpr std::array<std::array<Point, kPortBits>, kInputGroupCount> kInputPointsByBit{
    InputPointTable(INPUT1_BITS, kInput1Points), InputPointTable(INPUT2_BITS, kInput2Points)};

inline constexpr auto kOutputPins = OutputPinTable<OUTPUT_BITS.size()>();
inline constexpr std::array<std::array<std::string_view, kPortBits>, kInputGroupCount> kInputPins{
    InputPinTable(INPUT1_BITS, kInput1Points), InputPinTable(INPUT2_BITS, kInput2Points)};

}  // namespace connector_points

// Pin of output n (1..26), as "X2:B28"; empty for an output without a point in the plan.
constexpr std::string_view OutputPin(int output) {
  if (output < 1 || output > static_cast<int>(OUTPUT_BITS.size()))
    return {};
  return connector_points::kOutputPins[static_cast<std::size_t>(output - 1)];
}

// Pin of input bit `bit` of group 1 or 2, as "X5:A12"; empty for a bit without a point.
constexpr std::string_view InputPin(int group, int bit) {
  if (group < 1 || group > connector_points::kInputGroupCount || bit < 0 ||
      bit >= connector_points::kPortBits) {
    return {};
  }
  return connector_points::kInputPins[static_cast<std::size_t>(group - 1)]
                                     [static_cast<std::size_t>(bit)];
}

// A dot as the picture numbers it, "X5 поз. 9"; empty for none.
inline std::string PictureName(const connector_points::Point& point) {
  if (point.connector.empty())
    return {};
  return std::string(point.connector) + " поз. " + std::to_string(point.position);
}

// The dot of output n (1..26) on the board picture; no connector for an output without one.
constexpr connector_points::Point OutputPoint(int output) {
  if (output < 1 || output > static_cast<int>(OUTPUT_BITS.size()))
    return {};
  return connector_points::kOutputPoints[static_cast<std::size_t>(output - 1)];
}

// The dot of input bit `bit` of group 1 or 2; no connector for a bit without one.
constexpr connector_points::Point InputPoint(int group, int bit) {
  if (group < 1 || group > connector_points::kInputGroupCount || bit < 0 ||
      bit >= connector_points::kPortBits) {
    return {};
  }
  return connector_points::kInputPointsByBit[static_cast<std::size_t>(group - 1)]
                                            [static_cast<std::size_t>(bit)];
}

namespace connector_points {

// Every numbered point of every step names one bit of that step, and every bit has one.
constexpr bool TextsAgreeWithMasks() {
  for (const TTest& step : TEST_PLAN) {
    std::uint32_t outputs = 0;
    bool known = true;
    ForEachNumberedPoint(step.output_text, [&](const NumberedPoint& numbered) {
      bool matched = false;
      for (std::size_t n = 1; n <= OUTPUT_BITS.size(); ++n) {
        const Point& point = kOutputPoints[n - 1];
        if (point.connector == numbered.connector && point.position == numbered.position) {
          outputs |= OUTPUT_BITS[n];
          matched = true;
        }
      }
      known = known && matched;
    });
    if (!known || outputs != step.output_mask)
      return false;
    std::array<std::uint32_t, kInputGroupCount> inputs{};
    ForEachNumberedPoint(step.input_text, [&](const NumberedPoint& numbered) {
      bool matched = false;
      for (std::size_t t = 1; t <= INPUT1_BITS.size(); ++t) {
        const Point& point = kInput1Points[t - 1];
        if (point.connector == numbered.connector && point.position == numbered.position) {
          inputs[0] |= INPUT1_BITS[t];
          matched = true;
        }
      }
      for (std::size_t k = 1; k <= INPUT2_BITS.size(); ++k) {
        const Point& point = kInput2Points[k - 1];
        if (point.connector == numbered.connector && point.position == numbered.position) {
          inputs[1] |= INPUT2_BITS[k];
          matched = true;
        }
      }
      known = known && matched;
    });
    if (!known || inputs[0] != step.input1_mask || inputs[1] != step.input2_mask)
      return false;
  }
  return true;
}

static_assert(TextsAgreeWithMasks(), "the plan's numbered points and the board picture disagree");

}  // namespace connector_points
