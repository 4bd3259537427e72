// Self-test runs as JUnit XML, for the tools of a production line that read test reports.
#pragma once

#include <span>
#include <string>

#include "base/text_sink.h"
#include "history/history_record.h"

// Runs as JUnit XML in the usual schema: one testsuite per run and repetition inside
// testsuites, one testcase per step, a failure for each failed step (naming the findings that
// cover it), an error case for a run that ended early.
std::string FormatRunsJUnit(std::span<const SelfTestRun> runs);
// JUnit XML for one run, as FormatRunsJUnit writes it.
std::string FormatRunJUnit(const SelfTestRun& run);

// The same document written a suite at a time, for a run of many repetitions whose steps never
// stand in memory all at once.
class JUnitStream {
 public:
  explicit JUnitStream(TextSink write) : write_(std::move(write)) {}

  // The suite of one repetition of run: run.steps holds that repetition's steps only, and
  // repetitions is the run's last repetition with a step (1 when there is none).
  bool suite(const SelfTestRun& run, int repetition, int repetitions);
  // Ends the document; false when a piece of it was refused.
  bool finish();

 private:
  TextSink write_;
  int next_id_ = 0;
  bool ok_ = true;
  std::string closing_;  // what follows the last suite, as the printer ends the document
};
