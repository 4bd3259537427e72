/*
 * Expands a compact table of runs into full history records. Each LineRun row gives only what
 * differs between runs; Record adds the constant station data and generates the steps, and
 * DashboardLine keeps the table's order in its result.
 */
#include "tests/support/dashboard_line.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/iso_time.h"
#include "board/connector_points.h"
#include "history/finding_lines.h"
#include "tests/support/stored_finding.h"

namespace {

constexpr int kPlanSteps = 23;

// An input line is placed by group and bit with the output left at 0; an output line does the
// reverse.
const FindingLine kIn1_5{LineSide::Input, 1, 5, 0, std::string(InputPin(1, 5))};
const FindingLine kOut3{LineSide::Output, 0, 0, 3, std::string(OutputPin(3))};
const FindingLine kIn2_3{LineSide::Input, 2, 3, 0, std::string(InputPin(2, 3))};

FindingRecord Worn() {
  return StoredFinding("no_signal", {kIn1_5, kOut3}, "нет сигнала <b>X6</b>");
}

struct LineRun {
  const char* dut;
  const char* station;
  const char* slot;  // nullptr: none
  const char* started;
  RunResult result;
  // Step numbers count from 1. With {7}, a plan run gets step 7 failed and the other 22 passed.
  std::vector<int> failed_steps;
  std::vector<FindingRecord> findings;
  RunCoverage coverage = RunCoverage::Plan;
  bool simulated = false;
};

SelfTestRun Record(const LineRun& line) {
  SelfTestRun run;
  run.station = line.station;
  if (line.slot)
    run.slot = line.slot;
  run.program_version = "2.6.0";
  run.board_path = "/dev/hidraw4";
  run.app_version = "1.0.9";
  run.dut_id = line.dut;
  run.usb_serial = std::string("SER-") + line.dut;
  run.simulated = line.simulated;
  // The result is dereferenced unchecked, so a start time in the table must parse.
  run.started = *ParseIsoTime(line.started);
  run.finished = run.started + std::chrono::seconds(12);
  run.result = line.result;
  run.coverage = line.coverage;
  // A run of one step records just its first failed step: U6 with {5} gets first = last = 5. Such
  // a row needs a non-empty failed_steps, because front() on an empty vector is undefined. A plan
  // run gets steps 1 to 23.
  const int first = line.coverage == RunCoverage::Step ? line.failed_steps.front() : 1;
  const int last = line.coverage == RunCoverage::Step ? first : kPlanSteps;
  for (int n = first; n <= last; ++n) {
    TestStepRecord step;
    step.n = n;
    step.output = "\tX2:B28(" + std::to_string(n) + ")\t";
    step.input = "\tX5:A12(" + std::to_string(n) + ")\t";
    const bool failed =
        std::find(line.failed_steps.begin(), line.failed_steps.end(), n) != line.failed_steps.end();
    step.result = failed ? StepVerdict::Fail : StepVerdict::Pass;
    run.steps.push_back(step);
  }
  run.findings = line.findings;
  return run;
}

}  // namespace

std::vector<SelfTestRun> DashboardLine() {
  using R = RunResult;
  // Position matters: the second row is the run that kDashboardWornRun names, so a row put before
  // it would shift that number. The three failures in a row at line-1's slot A share one finding,
  // and the start times must stay inside the window given in the header.
  const std::vector<LineRun> line = {
      {"U1", "line-1", "A", "2026-12-01T08:00:00Z", R::Pass, {}, {}},
      {"U2", "line-1", "A", "2026-12-01T08:10:00Z", R::Fail, {7}, {Worn()}},
      {"U3", "line-1", "A", "2026-12-01T08:20:00Z", R::Fail, {7}, {Worn()}},
      {"U4", "line-1", "A", "2026-12-01T08:30:00Z", R::Fail, {7}, {Worn()}},
      {"U2", "line-1", "B", "2026-12-01T08:40:00Z", R::Pass, {}, {}},
      {"U5", "line-2", nullptr, "2026-12-01T08:50:00Z", R::Aborted, {}, {}},
      {"U6", "line-2", nullptr, "2026-12-01T09:00:00Z", R::Fail, {5}, {}, RunCoverage::Step},
      {"U3", "line-1", "B", "2026-12-02T08:00:00Z", R::Pass, {}, {}},
      {"U7",
       "line-2",
       nullptr,
       "2026-12-02T08:10:00Z",
       R::Fail,
       {12},
       {StoredFinding("stuck_active", {kIn2_3}, "вход активен")}},
      {"U8", "line-1", "A", "2026-12-02T08:20:00Z", R::Pass, {}, {}},
      {"U9", "line-2", nullptr, "2026-12-02T08:30:00Z", R::Pass, {}, {}, RunCoverage::Plan, true},
  };
  std::vector<SelfTestRun> runs;
  for (const LineRun& run : line)
    runs.push_back(Record(run));
  return runs;
}
