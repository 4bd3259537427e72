// A unit's run beside its previous one, as a repair bench compares a retest with the failed run:
// which steps fail now that did not fail then, and which failed then and pass now.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "history/history_record.h"

struct RunComparison {
  std::set<int> newly_failed;  // fail now; passed before or were not run
  std::set<int> fixed;         // failed before; judged now without a failure
};

// Whether two runs are of one unit: by the unit's own id where both have one, else by the board's
// serial number where both have one, else by the board's path.
bool SameUnit(const SelfTestRun& a, const SelfTestRun& b);

// The run before runs[index] of the same unit: the first such after it in a listing that is
// newest first; none when the listing holds none.
std::optional<std::size_t> PreviousRunOf(std::span<const SelfTestRun> runs, std::size_t index);

RunComparison CompareRuns(const SelfTestRun& now, const SelfTestRun& before);

// In Russian, for the technician: "новые ошибки: шаги 3, 5; исправлены: шаг 9", or that nothing
// changed.
std::string ComparisonText(const RunComparison& comparison);
