// A repeated self-test keeps its steps out of memory: they go to a journal as they come, and the
// reports and the record are read back from it. What they say must be what the whole documents
// said, and no piece of them may grow with the number of repetitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "cli/history_recording.h"
#include "cli/reports.h"
#include "cli/self_test.h"
#include "cli/stop_request.h"
#include "history/history_writer.h"
#include "report/board_records.h"
#include "report/junit_writer.h"
#include "sim/emulated_hid_platform.h"
#include "tests/cli_tool_support.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr int kPlanSteps = 23;

// A sink that keeps the document, and the size of its largest piece.
struct Collected {
  std::string text;
  std::size_t largest_piece = 0;
  std::size_t pieces = 0;

  TextSink sink() {
    return [this](std::string_view piece) {
      text += piece;
      largest_piece = std::max(largest_piece, piece.size());
      ++pieces;
      return true;
    };
  }
};

// The JSON document as it was made before the steps left memory: the whole array, dumped once.
std::string WholeJson(const TestReport& report, const std::vector<StepRecord>& steps) {
  json run = TestReportJson(report);
  for (const StepRecord& step : steps)
    run["steps"].push_back(StepJson(step));
  return JsonText(json::array({run}), kJsonIndent) + "\n";
}

struct RepeatCase {
  const char* name;
  int repeat;
  std::optional<std::pair<int, int>> stop_at;  // repetition and step after whose verdict
  RunResult outcome;
  int steps;
};

void PrintTo(const RepeatCase& c, std::ostream* os) {
  *os << c.name;
}

class CliRepeatTest : public ::testing::TestWithParam<RepeatCase> {};

// Against the emulator with a broken wire, so that steps fail and a finding names them.
TEST_P(CliRepeatTest, ReportsAndRecord_ReadAsTheWholeDocuments) {
  const RepeatCase& c = GetParam();
  EmulatedHidPlatform hid;
  ScopedHidBinding binding{hid};
  const auto id = hid.add_board();
  const auto line = LoopbackHarness::find_line(4, InputGroup::Inputs1, 7);
  ASSERT_TRUE(line);
  hid.board(id).harness().break_line(*line, true);

  std::vector<StepRecord> seen;
  RequestStop(false);
  const TestReport report = RunSelfTest(
      {hid.path(id), ""}, {std::nullopt, c.repeat, std::chrono::milliseconds(0), "R-1"},
      [&](const StepRecord& step) {
        seen.push_back(step);
        if (c.stop_at && step.repetition == c.stop_at->first && step.n == c.stop_at->second)
          RequestStop();
      });
  RequestStop(false);
  EXPECT_EQ(report.outcome, c.outcome);
  ASSERT_EQ(static_cast<int>(seen.size()), c.steps);
  EXPECT_EQ(report.steps.size(), c.steps);
  EXPECT_EQ(report.steps.failed(), std::ranges::count_if(seen, [](auto& s) { return !s.passed; }));
  ASSERT_FALSE(report.diagnosis.empty());

  Collected streamed;
  ASSERT_TRUE(WriteTestReportsJson(std::span(&report, 1), streamed.sink()).ok());
  EXPECT_EQ(streamed.text, WholeJson(report, seen));

  SelfTestRun whole = ToHistoryRun(report, true);
  for (const StepRecord& step : seen)
    whole.steps.push_back(ToTestStep(step));
  Collected junit;
  JUnitStream stream(junit.sink());
  ASSERT_TRUE(WriteRunJUnit(stream, ToHistoryRun(report, true), report.steps).ok());
  ASSERT_TRUE(stream.finish());
  EXPECT_EQ(junit.text, FormatRunJUnit(whole));

#if !TV7R45_HISTORY_STORE
  GTEST_SKIP() << "this build keeps no history: the reports are checked, not the record";
#endif
  const fs::path folder = Scratch(std::string("repeat_") + c.name);
  fs::remove_all(folder);
  const std::string store = (folder / "history.sqlite").string();
  fs::create_directories(folder);
  HistoryWriter writer(true, store, (folder / "spool").string());
  JournalSteps steps(report.steps);
  const RecordOutcome kept = writer.record(ToHistoryRun(report, true), steps);
  ASSERT_EQ(kept.fate, RecordFate::Kept) << kept.message;
  auto opened = OpenHistoryStore(store);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto runs = opened.value()->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  const SelfTestRun& read = runs.value()[0];
  EXPECT_EQ(read.repetitions, report.repetitions);
  EXPECT_EQ(read.result, c.outcome);
  EXPECT_EQ(read.steps, whole.steps);
  EXPECT_EQ(read.findings, whole.findings);
}

// clang-format off
const RepeatCase kRepeatCases[] = {
  {"ThreePasses",            3, std::nullopt,               RunResult::Fail,    3 * kPlanSteps},
  {"StoppedInTheSecondPass", 3, std::pair{2, 5},            RunResult::Aborted, kPlanSteps + 5},
  {"StoppedAtAPassEnd",      3, std::pair{1, kPlanSteps},   RunResult::Aborted, kPlanSteps},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Repeat, CliRepeatTest, ::testing::ValuesIn(kRepeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long run's documents and record go out in pieces of a bounded size: the largest is the
// same for 40 passes as for 400, though the documents grow tenfold.
TEST(CliRepeat, LongRun_PiecesDoNotGrowWithTheRepetitions) {
  struct Sizes {
    std::size_t json_piece, junit_piece, chunk, json_total;
  };
  const auto measure = [](int repetitions) {
    TestReport report;
    std::string error;
    auto journal = StepJournal::Open(error);
    EXPECT_TRUE(journal) << error;
    report.steps = std::move(*journal);
    report.repetitions = repetitions;
    report.coverage = RunCoverage::Loop;
    for (int r = 1; r <= repetitions; ++r) {
      for (int n = 1; n <= kPlanSteps; ++n)
        EXPECT_TRUE(report.steps.append({r, n, n != 4, 0x0C1FFFFFu, {}, 0x0C1FFFFEu, {}}));
    }
    Sizes sizes{};
    Collected json_out, junit_out;
    EXPECT_TRUE(WriteTestReportsJson(std::span(&report, 1), json_out.sink()).ok());
    sizes.json_piece = json_out.largest_piece;
    sizes.json_total = json_out.text.size();
    EXPECT_EQ(json::parse(json_out.text)[0]["steps"].size(),
              static_cast<std::size_t>(repetitions * kPlanSteps));
    JUnitStream stream(junit_out.sink());
    EXPECT_TRUE(WriteRunJUnit(stream, ToHistoryRun(report, true), report.steps).ok());
    EXPECT_TRUE(stream.finish());
    sizes.junit_piece = junit_out.largest_piece;
    JournalSteps steps(report.steps);
    std::vector<TestStepRecord> chunk;
    std::int64_t given = 0;
    do {
      EXPECT_TRUE(steps.next(chunk).ok());
      sizes.chunk = std::max(sizes.chunk, chunk.size());
      given += static_cast<std::int64_t>(chunk.size());
    } while (!chunk.empty());
    EXPECT_EQ(given, report.steps.size());
    return sizes;
  };
  const Sizes small = measure(40);
  const Sizes large = measure(400);
  EXPECT_GT(large.json_total, 9 * small.json_total);
  EXPECT_LE(large.json_piece, small.json_piece + small.json_piece / 10);
  EXPECT_LE(large.junit_piece, small.junit_piece + small.junit_piece / 10);
  EXPECT_EQ(large.chunk, small.chunk);
}

}  // namespace
