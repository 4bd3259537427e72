// What a long run holds of the process (open file descriptors, resident memory) and the rule that
// tells a leak from a passing moment: readings are taken once the process has settled, and a run
// is judged by its growth after a warm-up, never by the count at one instant.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

// Entries of /proc/self/fd (the directory's own descriptor included, the same every time).
inline int OpenFdCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// Resident set size in bytes, from /proc/self/statm (its second field, in pages).
inline std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size_pages = 0;
  std::int64_t resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * sysconf(_SC_PAGESIZE);
}

inline constexpr int kSettleReadings = 8;
inline constexpr std::chrono::milliseconds kSettlePause{25};

// The lowest of several readings, with settle() (an event loop's pending work, say) run and a
// pause before each: what the process holds only for a moment (a descriptor of an enumeration
// under way, an event being read) is missing from at least one reading; a leak is in all.
inline std::int64_t SettledReading(const std::function<std::int64_t()>& read,
                                   const std::function<void()>& settle = {}) {
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  for (int i = 0; i < kSettleReadings; ++i) {
    if (settle)
      settle();
    std::this_thread::sleep_for(kSettlePause);
    lowest = std::min(lowest, read());
  }
  return lowest;
}

inline std::int64_t SettledFdCount(const std::function<void()>& settle = {}) {
  return SettledReading([] { return std::int64_t{OpenFdCount()}; }, settle);
}

// Settled readings of one resource over a long run: the first once the run has warmed up (caches
// filled, lazily opened descriptors open), then later ones. A leak is growth beyond slack since
// the warm-up or since the reading before: a count that went down, or wobbles within the slack,
// is no leak.
class GrowthWatch {
 public:
  explicit GrowthWatch(std::int64_t slack) : slack_(slack) {}

  void reading(std::int64_t value) {
    if (readings_++ == 0)
      warm_ = value;
    previous_ = readings_ > 1 ? last_ : value;
    last_ = value;
    peak_growth_ = std::max(peak_growth_, value - warm_);
  }

  // Whether the last reading exceeds the warm-up's or the one before it by more than the slack.
  bool grew() const { return last_ > warm_ + slack_ || last_ > previous_ + slack_; }

  std::int64_t warm() const { return warm_; }
  std::int64_t last() const { return last_; }
  std::int64_t peak_growth() const { return peak_growth_; }

 private:
  std::int64_t slack_;
  int readings_ = 0;
  std::int64_t warm_ = 0;
  std::int64_t previous_ = 0;
  std::int64_t last_ = 0;
  std::int64_t peak_growth_ = 0;
};
