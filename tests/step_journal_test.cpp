// The journal of a run's verdicts: what goes in comes back, in order, whole.
#include "board/step_journal.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Appends a fixed set of steps to a journal, then reads them back by position through a helper
// that collects what the visitor receives. One test drives an opened journal through full, partial
// and empty ranges, a later append and an early stop. The other uses a default-constructed
// journal, which reads as empty and refuses steps.
constexpr std::uint32_t kAllOnes = std::numeric_limits<std::uint32_t>::max();

// clang-format off
const std::vector<StepRecord> kSteps = {
  {1,      1,  true,  0x0C1FFFFFu, std::nullopt, 0x0C1FFFFEu, std::nullopt},  // group 1 only
  {1,      23, false, std::nullopt, 0x00000000u, std::nullopt, kAllOnes},      // group 2 only
  {2,      4,  false, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, // nothing read
  {70'000, 12, true,  kAllOnes, kAllOnes, 0u, 0u},                             // past 16 bits
  {std::numeric_limits<int>::max(), 7, true, 1u, 2u, 3u, 4u},
};
// clang-format on

std::vector<StepRecord> ReadRange(const StepJournal& journal, std::int64_t first,
                                  std::int64_t count) {
  std::vector<StepRecord> read;
  // Expects success even when nothing is visited, so an empty range must not count as an error.
  EXPECT_TRUE(journal.for_range(first, count, [&](const StepRecord& step) {
    read.push_back(step);
    return true;
  })) << journal.error();
  return read;
}

TEST(StepJournalTest, StepsComeBackInOrderWhole_CountsKept) {
  std::string error;
  auto journal = StepJournal::Open(error);
  ASSERT_TRUE(journal) << error;
  for (const StepRecord& step : kSteps)
    ASSERT_TRUE(journal->append(step)) << journal->error();
  EXPECT_EQ(journal->size(), static_cast<std::int64_t>(kSteps.size()));
  // The two records whose third field is false: repetition 1 step 23, and repetition 2 step 4.
  EXPECT_EQ(journal->failed(), 2);
  EXPECT_EQ(journal->last_repetition(), kSteps.back().repetition);
  EXPECT_EQ(ReadRange(*journal, 0, journal->size()), kSteps);

  struct Range {
    const char* name;
    std::int64_t first, count;
    std::vector<StepRecord> expected;
  };
  // Ranges are a zero-based start and a count, cut at the end: with five steps, start 3 and count
  // 10 give the last two.
  const Range ranges[] = {
      {"middle", 1, 2, {kSteps[1], kSteps[2]}},
      {"past the end", 3, 10, {kSteps[3], kSteps[4]}},
      {"from the end", 5, 1, {}},
      {"none asked", 0, 0, {}},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.name);
    EXPECT_EQ(ReadRange(*journal, range.first, range.count), range.expected);
  }

  // Reading back leaves the journal open for more, after the last step.
  ASSERT_TRUE(journal->append(kSteps[0]));
  // The sixth step sits at index 5, though its repetition is lower than the one before it.
  EXPECT_EQ(ReadRange(*journal, 5, 1), std::vector<StepRecord>{kSteps[0]});

  // A visitor that stops early stops the reading there.
  int visited = 0;
  // The second call returns false (2 < 2), yet for_each still reports success: stopping early is
  // no failure.
  EXPECT_TRUE(journal->for_each([&](const StepRecord&) { return ++visited < 2; }));
  EXPECT_EQ(visited, 2);
}

TEST(StepJournalTest, WithoutAFile_EmptyAndTakesNothing) {
  StepJournal none;
  EXPECT_EQ(ReadRange(none, 0, 10), std::vector<StepRecord>{});
  EXPECT_FALSE(none.append(kSteps[0]));
  EXPECT_FALSE(none.error().empty());
  EXPECT_EQ(none.size(), 0);
}

}  // namespace
