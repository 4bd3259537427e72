// A unit's earlier runs asked of the history off the slot's path: each look-up runs on a thread of
// its own, so that a store that hangs holds up no slot and no other slot's look-up; the slot
// looks at the answer when it can use it, and waits for it at most a short time.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "history/history_store.h"

// Asks the history about a unit's id: its runs that started before `before` (the unit's arrival,
// so that an answer that comes late does not count the runs of this very visit); nothing when
// the store cannot say. Called on a thread of its own that may outlive the station: it must own
// all that it uses.
using UnitRunsLookup =
    std::function<std::optional<UnitRuns>(const std::string& dut_id, HistoryTime before)>;

// Look-ups that may be under way at once; past them a unit goes without one (its record still
// learns its attempt from the store).
inline constexpr int kMostLookups = 64;

// One look-up under way, or none.
class PendingRuns {
 public:
  PendingRuns() = default;
  explicit PendingRuns(std::future<std::optional<UnitRuns>> answer) : answer_(std::move(answer)) {}

  // Whether a look-up was started and its answer is not yet taken.
  bool pending() const { return answer_.valid(); }
  // The answer when it comes within `wait` (0: only if it is there), once; nothing while it has
  // not come, and after it was taken. An answer of "the store cannot say" is taken as nothing.
  std::optional<UnitRuns> take(std::chrono::milliseconds wait);

 private:
  std::future<std::optional<UnitRuns>> answer_;
};

// Starts a look-up of the unit on a thread of its own; none when there is no lookup or
// kMostLookups are under way.
PendingRuns StartLookup(const UnitRunsLookup& lookup, const std::string& dut_id,
                        HistoryTime before);

// The look-up of the station's history: a store opened for it alone (so that look-ups never
// queue behind one another or behind the records), the unit's runs read, the store closed.
// enabled false: the history is off, and nothing is asked.
UnitRunsLookup HistoryLookup(bool enabled, std::string uri);
