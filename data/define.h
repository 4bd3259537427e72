// Constant tables of the board: which port bit each indicator shows, and the loop-back test plan.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A table that a control's Tag indexes: entries are numbered from 1, as the tags are.
template <std::size_t N>
struct BitTable {
  std::array<std::uint32_t, N> bits;

  constexpr std::uint32_t operator[](std::size_t index) const {
    assert(index >= 1 && index <= N);
    return bits[index - 1];
  }
  static constexpr std::size_t size() { return N; }
  // All bits of the table together.
  constexpr std::uint32_t all() const {
    std::uint32_t mask = 0;
    for (std::uint32_t bit : bits)
      mask |= bit;
    return mask;
  }
};

// Output n (tag n) is OUTPUT_BITS[n] of the PORT_OUTPUTS image.
inline constexpr BitTable<26> OUTPUT_BITS{{
    0x02000000, 0x01000000, 0x00000020, 0x00000008, 0x00000800, 0x00000400, 0x00000010,
    0x00000004, 0x00000002, 0x00000001, 0x00000200, 0x00000100, 0x00000080, 0x00000040,
    0x00008000, 0x00200000, 0x00010000, 0x00004000, 0x00002000, 0x00020000, 0x00040000,
    0x00080000, 0x00100000, 0x00400000, 0x00800000, 0x00001000,
}};

// Input dot with tag t (1..99) shows INPUT1_BITS[t] of the PORT_INPUTS1 image.
inline constexpr BitTable<23> INPUT1_BITS{{
    0x08000000, 0x00001000, 0x04000000, 0x00000400, 0x00000800, 0x00000040, 0x00000080, 0x00000100,
    0x00000200, 0x00000001, 0x00000002, 0x00000004, 0x00000008, 0x00000010, 0x00000020, 0x00002000,
    0x00004000, 0x00008000, 0x00010000, 0x00020000, 0x00040000, 0x00080000, 0x00100000,
}};

// Input dot with tag t (101..120) shows INPUT2_BITS[t mod 100] of the PORT_INPUTS2 image.
inline constexpr BitTable<20> INPUT2_BITS{{
    0x00000080, 0x00000040, 0x00000020, 0x00000010, 0x00000008, 0x00000004, 0x00000002,
    0x00000001, 0x00001000, 0x00000800, 0x00000400, 0x00000200, 0x00000100, 0x00040000,
    0x00080000, 0x00002000, 0x00004000, 0x00008000, 0x00010000, 0x00020000,
}};

// Every line of an input group.
inline constexpr std::uint32_t INPUT1_ALL = 0x0C1FFFFF;
inline constexpr std::uint32_t INPUT2_ALL = 0x000FFFFF;

// Options of a test step: the group's inputs read 1 when active instead of 0.
inline constexpr std::uint32_t PARAM_INPUT1_INVERTED = 0x02;
inline constexpr std::uint32_t PARAM_INPUT2_INVERTED = 0x04;

// Input dot tags from this value up belong to input group 2.
inline constexpr int kInputGroup2TagBase = 100;

// One loop-back step: outputs to switch on and the inputs that must follow them.
struct TTest {
  std::uint32_t output_mask;
  std::uint32_t input1_mask;
  std::uint32_t input2_mask;
  std::uint32_t params;
  std::string_view output_text;
  std::string_view input_text;
};

inline constexpr std::size_t kTestStepCount = 23;

inline constexpr std::array<TTest, kTestStepCount> TEST_PLAN{{
    {0x00000008, 0x00000001, 0x00000000, 0, "\tX2:B28(4)\t", "\tX5:A12(10)\t"},
    {0x00000800, 0x00000001, 0x00000000, 0, "\tX2:B30(5)\t", "\tX5:A12(10)\t"},
    {0x00000010, 0x00000200, 0x00000000, 0, "\tX2:B32(7)\t", "\tX5:B12(9)\t"},
    {0x01001000, 0x00000080, 0x00000000, 0, "\tX2:B12(2)+X5:A10(3)\t", "\tX6:A24+X5:B18(7)\t"},
    {0x00000400, 0x00000200, 0x00000000, 0, "\tX2:A30(6)\t", " X5:B12(9)\t"},
    {0x00800020, 0x00000040, 0x00000000, 0, "\tX2:A16(3)+X5:B10(2)\t", "\tX6:B24+X5:B20(6)\t"},
    {0x00000040, 0x00001000, 0x00000000, 0, "\tX3:B32(7)\t", "\tX3:B30(8)\t"},
    {0x00000080, 0x00000000, 0x00000101, 0, "\tX3:B26(6)", "X2:A4--X4:B30--X1:B18(8)+X1:A32(14)"},
    {0x00000200, 0x00000800, 0x00000084, 0, "\tX3:B22(4)\t", "\tX1:B20(6)+X1:A24(1)+X4:A20(3)\t"},
    {0x00000002, 0x00000000, 0x00000802, 0, "\tX3:B14(2)\t", "X2:B2--X4:B32--X1:A20(7)+X1:B28(11)"},
    {0x00000004, 0x00000000, 0x00001020, 0, "\tX3:B10(1)\t",
     "X2:B10--X4:B24--X1:A28(10)+X1:B22(3)\t"},
    {0x00000100, 0x00000000, 0x00000048, 0, "\tX3:B24(5)\t",
     "X2:B14--X5:B22--X1:B24(5)+X1:A22(2)\t"},
    {0x00000001, 0x04000000, 0x00000410, 0, "\tX3:B18(3)\t",
     "\tX1:B30/X1:A30(12)+X1:A18(4)+X4:A32(1)\t"},
    {0x00400000, 0x08000000, 0x00000200, 0, "\tX5:A26(1)\t", "\tX1:B32(13)+X1:B26(9)\t"},
    {0x00020000, 0x00020000, 0x00010000, 0, "\tX4:B10(10)\t", "\tX6:B14(9)+X6:A2(16)\t"},
    {0x00008000, 0x00002000, 0x00004000, 0, "\tX4:B22(5)\t", "\tX6:B22(5)+X6:A4(14)\t"},
    {0x00004000, 0x00000020, 0x00008000, 0, "\tX4:B14(8)\t", "\tX6:B26(4)+X6:B4(15)\t"},
    {0x00040000, 0x00010108, 0x00000000, 0, "\tX4:A10(11)\t",
     "X2:A6--X4:A30--X5:A16(8) --X5:A28--X6:A14(8)+X6:B32(2)"},
    {0x00080000, 0x00080004, 0x00040000, 0, "\tX4:B2(12)\t",
     "X2:A10--X4:B26--X5:B30(4) --X5:A22--X6:A32(1)+X6:B8(11)"},
    {0x00010000, 0x00008000, 0x00002000, 0, "\tX4:B16(7)\t", "\tX6:B18(7)+X6:B6(13)\t"},
    {0x00100000, 0x00104000, 0x00080000, 0, "\tX4:A2(13)\t", "\tX6:A6(12)+X6:A16(6)+X5:B26(5)\t"},
    {0x00200000, 0x00040000, 0x00020000, 0, "\tX4:A22(6)\t", "\tX6:A12(10)+X6:B2(17)\t"},
    {0x00002000, 0x00000012, 0x00000000, 0, "\tX4:B12(9)\t", "\tX6:A30(3)+X5:A4(11)\t"},
}};

// The plan's invariants, checked when the program is compiled.
namespace plan_checks {

constexpr bool EveryEntryOneDistinctBit(const auto& table) {
  std::uint32_t seen = 0;
  for (std::uint32_t bit : table.bits) {
    if (std::popcount(bit) != 1 || (seen & bit) != 0)
      return false;
    seen |= bit;
  }
  return true;
}

constexpr bool PlanIsWellFormed() {
  for (const TTest& step : TEST_PLAN) {
    const int outputs = std::popcount(step.output_mask);
    if (outputs < 1 || outputs > 2)
      return false;
    if ((step.output_mask & ~OUTPUT_BITS.all()) != 0)
      return false;
    // A step with no input to check would never leave its rest check.
    if (step.input1_mask == 0 && step.input2_mask == 0)
      return false;
    if ((step.input1_mask & ~INPUT1_ALL) != 0 || (step.input2_mask & ~INPUT2_ALL) != 0)
      return false;
    if (step.params != 0)
      return false;
  }
  return true;
}

static_assert(EveryEntryOneDistinctBit(OUTPUT_BITS));
static_assert(EveryEntryOneDistinctBit(INPUT1_BITS));
static_assert(EveryEntryOneDistinctBit(INPUT2_BITS));
static_assert(INPUT1_BITS.all() == INPUT1_ALL);
static_assert(INPUT2_BITS.all() == INPUT2_ALL);
static_assert(PlanIsWellFormed());

}  // namespace plan_checks
