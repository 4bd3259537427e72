// Self-test runs as JUnit XML, for the tools of a production line that read test reports.
#pragma once

#include <span>
#include <string>

#include "history_record.h"

// Runs as JUnit XML in the usual schema: one testsuite per run and repetition inside
// testsuites, one testcase per step, a failure for each failed step (naming the findings that
// cover it), an error case for a run that ended early.
std::string FormatRunsJUnit(std::span<const SelfTestRun> runs);
// JUnit XML for one run, as FormatRunsJUnit writes it.
std::string FormatRunJUnit(const SelfTestRun& run);
