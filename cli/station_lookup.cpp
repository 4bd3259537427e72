/*
 * Runs history queries on detached threads and hands each answer back through a future.
 * StartLookup() counts the new thread in a shared atomic and returns at once; PendingRuns::take()
 * later collects what the thread put into the promise. HistoryLookup() builds a function to run
 * there, which opens its own store on each call.
 */
#include "cli/station_lookup.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> lookups_under_way{0};

}  // namespace

std::optional<UnitRuns> PendingRuns::take(std::chrono::milliseconds wait) {
  // A default or already taken future has no shared state to wait on, so valid() comes first.
  if (!answer_.valid() || answer_.wait_for(wait) != std::future_status::ready)
    return std::nullopt;
  return answer_.get();
}

PendingRuns StartLookup(const UnitRunsLookup& lookup, const std::string& dut_id,
                        HistoryTime before) {
  if (!lookup || dut_id.empty())
    return {};
  // Raised first and undone when full: of two callers arriving at 63, one sees 63 and starts, the
  // other sees 64 and backs off.
  if (lookups_under_way.fetch_add(1) >= kMostLookups) {
    lookups_under_way.fetch_sub(1);
    return {};
  }
  std::promise<std::optional<UnitRuns>> promise;
  PendingRuns pending(promise.get_future());
  // Detached: a store that never answers must not hold the station's end either; the thread
  // ends within the store's own time limits and owns everything it touches.
  std::thread([lookup, dut_id, before, promise = std::move(promise)]() mutable {
    std::optional<UnitRuns> runs = lookup(dut_id, before);
    // Lowered before the answer is published, so whoever has the answer finds the place free.
    lookups_under_way.fetch_sub(1);
    promise.set_value(std::move(runs));
  }).detach();
  return pending;
}

UnitRunsLookup HistoryLookup(bool enabled, std::string uri) {
  if (!enabled)
    return {};
  return [uri = std::move(uri)](const std::string& dut_id,
                                HistoryTime before) -> std::optional<UnitRuns> {
    HistoryResult<std::unique_ptr<HistoryStore>> store =
        OpenHistoryStore(uri, HistoryAccess::ReadOnly);
    if (!store)
      return std::nullopt;
    HistoryResult<UnitRuns> runs = store.value()->unit_runs(dut_id, before);
    if (!runs)
      return std::nullopt;
    return runs.value();
  };
}
