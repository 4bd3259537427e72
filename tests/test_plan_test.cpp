// The loop-back plan's data: texts as people read them, and texts that agree with the masks.
#include <gtest/gtest.h>

#include <bit>
#include <regex>
#include <string>

#include "data/define.h"

namespace {

// Counts only points with a number in parentheses; a point named without one does not match. Step
// 19's input text names six points but counts 3: X5:B30(4), X6:A32(1) and X6:B8(11).
int NumberedPoints(std::string_view text) {
  static const std::regex numbered(R"(X[1-6]:[AB]\d+\(\d+\))");
  // The iterators below point into this copy, so it has to live until the counting is done.
  const std::string s(text);
  return static_cast<int>(
      std::distance(std::sregex_iterator(s.begin(), s.end(), numbered), std::sregex_iterator()));
}

TEST(TestPlan, EveryNumberedPointIsOneBitOfTheStep) {
  for (std::size_t i = 0; i < TEST_PLAN.size(); ++i) {
    const TTest& step = TEST_PLAN[i];
    EXPECT_EQ(NumberedPoints(step.output_text), std::popcount(step.output_mask))
        << "step " << i + 1;
    // One text names the points of both input groups, so the bits of both masks are added.
    EXPECT_EQ(NumberedPoints(step.input_text),
              std::popcount(step.input1_mask) + std::popcount(step.input2_mask))
        << "step " << i + 1;
  }
}

TEST(TestPlan, TextsKeepTheirExactSpacing) {
  struct Case {
    int step;
    std::string_view output_text;
    std::string_view input_text;
  };
  for (const Case& c : {
           Case{1, "\tX2:B28(4)\t", "\tX5:A12(10)\t"},
           Case{5, "\tX2:A30(6)\t", " X5:B12(9)\t"},
           Case{8, "\tX3:B26(6)", "X2:A4--X4:B30--X1:B18(8)+X1:A32(14)"},
           Case{13, "\tX3:B18(3)\t", "\tX1:B30/X1:A30(12)+X1:A18(4)+X4:A32(1)\t"},
           Case{19, "\tX4:B2(12)\t", "X2:A10--X4:B26--X5:B30(4) --X5:A22--X6:A32(1)+X6:B8(11)"},
           Case{23, "\tX4:B12(9)\t", "\tX6:A30(3)+X5:A4(11)\t"},
       }) {
    // Steps count from 1 and the array from 0: step 19 is TEST_PLAN[18].
    EXPECT_EQ(TEST_PLAN[c.step - 1].output_text, c.output_text) << "step " << c.step;
    EXPECT_EQ(TEST_PLAN[c.step - 1].input_text, c.input_text) << "step " << c.step;
  }
}

TEST(TestPlan, GroupsReadPerStep) {
  // Steps 1-7, 18 and 23 read only group 1; 8, 10, 11 and 12 only group 2; the rest both.
  const std::set<int> only1{1, 2, 3, 4, 5, 6, 7, 18, 23}, only2{8, 10, 11, 12};
  for (int n = 1; n <= 23; ++n) {
    const TTest& step = TEST_PLAN[n - 1];
    // Comparing two truth values checks both directions: a listed step must have an empty mask,
    // and an unlisted one must not.
    EXPECT_EQ(step.input2_mask == 0, only1.contains(n)) << "step " << n;
    EXPECT_EQ(step.input1_mask == 0, only2.contains(n)) << "step " << n;
  }
}

TEST(BitTables, OneBasedIndexing) {
  EXPECT_EQ(OUTPUT_BITS[1], 0x02000000u);
  EXPECT_EQ(OUTPUT_BITS[26], 0x00001000u);
  EXPECT_EQ(INPUT1_BITS[4], 0x00000400u);
  EXPECT_EQ(INPUT2_BITS[20], 0x00020000u);
}

}  // namespace
