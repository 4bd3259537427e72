/*
 * Works out the summary in memory from rows the store has already fetched. One Summarizer numbers
 * the units and indexes the runs by id, then makes separate passes over the same rows for yield,
 * failed steps, findings and harness wear. The runs must come in the order they started: which run
 * is a unit's first, which is its last and which failure is newest are all read from a run's place
 * in the list. Nothing is kept between two summaries.
 */
#include "history/history_summary.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/iso_time.h"
#include "history/fixture_wear.h"

namespace {

constexpr double kMedian = 0.50;
constexpr double kPercentile95 = 0.95;

// Both halves are needed: a one-step run that passed says nothing about the whole unit, and
// neither does a whole-plan run that was aborted.
bool Judges(const SummaryRun& run) {
  return CoversWholePlan(run.coverage) && JudgesUnit(run.result);
}

// The value at rank ceil(share * n) of the sorted values.
std::int64_t NearestRank(const std::vector<std::int64_t>& sorted, double share) {
  // The list must be sorted and not empty; figures() checks for that before calling. With 10
  // values and a share of 0.95, 9.5 is cut to 9 and raised to 10, giving the last value. With 4
  // values and 0.50 the product is exactly 2, so the median is the lower of the middle two, never
  // an average.
  const auto n = static_cast<double>(sorted.size());
  auto rank = static_cast<std::size_t>(share * n);
  if (static_cast<double>(rank) < share * n)
    ++rank;
  return sorted[std::max<std::size_t>(rank, 1) - 1];
}

std::optional<double> Ratio(std::size_t part, std::size_t whole) {
  // No value rather than 0, so that a group without units does not read as a yield of nought.
  if (whole == 0)
    return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

// The yield figures of one group, taken a run at a time in the order they started.
class YieldCount {
 public:
  // unit: the run's unit's number (Summarizer::unit_).
  void add(const SummaryRun& run, int unit, bool first_judged_run) {
    // A partial run leaves before it touches anything else, so it adds no unit, no result and no
    // run time.
    if (!CoversWholePlan(run.coverage)) {
      ++partial_runs_;
      return;
    }
    ++whole_plan_runs_;
    // Comes before the JudgesUnit check because aborted, removed and lost runs stop there and
    // would otherwise go uncounted. Refused units get their column here and then go on to count as
    // judged.
    count_own_column(run.result);
    if (!JudgesUnit(run.result))
      return;
    ++judged_runs_;
    const bool passed = run.result == RunResult::Pass;
    // Each judged run overwrites the one before, so after the last run this holds the unit's final
    // result, and the map's size is the number of units judged.
    last_result_[unit] = passed;
    // The caller decides this, since one group cannot know whether the unit was judged in another
    // group or before the window.
    if (first_judged_run) {
      ++new_units_;
      first_pass_units_ += passed ? 1 : 0;
    }
    if (run.coverage == RunCoverage::Plan && RanToVerdict(run.result))
      durations_.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(run.finished - run.started)
              .count());
  }

  // Sorts durations_ in place, which is why it is not const. One unit that fails and then passes
  // gives units 1, judged runs 2, first pass 0, final pass 1 and retests per unit (2 - 1) / 1 =
  // 1.0.
  YieldFigures figures() {
    YieldFigures done;
    done.units = last_result_.size();
    done.new_units = new_units_;
    done.first_pass_units = first_pass_units_;
    done.final_pass_units = static_cast<std::size_t>(std::count_if(
        last_result_.begin(), last_result_.end(), [](const auto& unit) { return unit.second; }));
    done.whole_plan_runs = whole_plan_runs_;
    done.judged_runs = judged_runs_;
    done.aborted_runs = aborted_runs_;
    done.wrong_firmware_runs = wrong_firmware_runs_;
    done.not_flashed_runs = not_flashed_runs_;
    done.removed_runs = removed_runs_;
    done.lost_runs = lost_runs_;
    done.partial_runs = partial_runs_;
    done.first_pass_yield = Ratio(done.first_pass_units, done.new_units);
    done.final_yield = Ratio(done.final_pass_units, done.units);
    // A unit enters last_result_ only with a judged run, so judged_runs is never below units and
    // the unsigned subtraction cannot wrap.
    if (done.units != 0)
      done.retests_per_unit =
          static_cast<double>(done.judged_runs - done.units) / static_cast<double>(done.units);
    if (!durations_.empty()) {
      std::sort(durations_.begin(), durations_.end());
      done.run_time_median_ms = NearestRank(durations_, kMedian);
      done.run_time_p95_ms = NearestRank(durations_, kPercentile95);
    }
    return done;
  }

 private:
  std::size_t new_units_ = 0;
  std::size_t first_pass_units_ = 0;
  std::size_t whole_plan_runs_ = 0;
  std::size_t judged_runs_ = 0;
  void count_own_column(RunResult result) {
    // Has no default label, so compilers that check enum switches can point out a new RunResult
    // that has no column here.
    switch (result) {
      case RunResult::Aborted:
        ++aborted_runs_;
        break;
      case RunResult::WrongFirmware:
        ++wrong_firmware_runs_;
        break;
      case RunResult::NotFlashed:
        ++not_flashed_runs_;
        break;
      case RunResult::Removed:
        ++removed_runs_;
        break;
      case RunResult::Lost:
        ++lost_runs_;
        break;
      case RunResult::Pass:
      case RunResult::Fail:
        break;
    }
  }

  std::size_t aborted_runs_ = 0;
  std::size_t wrong_firmware_runs_ = 0;
  std::size_t not_flashed_runs_ = 0;
  std::size_t removed_runs_ = 0;
  std::size_t lost_runs_ = 0;
  std::size_t partial_runs_ = 0;
  std::unordered_map<int, bool> last_result_;  // unit -> its last judged run passed
  std::vector<std::int64_t> durations_;
};

// A group's key for a run, and the station beside it when grouped by slot.
struct GroupKey {
  std::optional<std::string> key;
  std::optional<std::string> station;
};

GroupKey KeyOf(const SummaryRun& run, SummaryGrouping by) {
  switch (by) {
    case SummaryGrouping::All:
      break;
    case SummaryGrouping::Day:
      return {UtcDay(run.started), std::nullopt};
    case SummaryGrouping::Week:
      return {IsoWeek(run.started), std::nullopt};
    case SummaryGrouping::Station:
      return {run.station, std::nullopt};
    case SummaryGrouping::Slot:
      // The station goes along because two stations may use the same slot name; without it their
      // runs would merge into one group.
      return {run.slot, run.station};
    case SummaryGrouping::Firmware:
      return {run.app_version, std::nullopt};
    case SummaryGrouping::Operator:
      return {run.operator_name, std::nullopt};
  }
  return {};
}

// Groups in their key's order (station first when by slot), those without a key last.
bool GroupBefore(const GroupKey& a, const GroupKey& b) {
  // Two missing values compare as equal, neither before the other, which std::map needs from its
  // ordering. Keys compare as text, so slot "10" comes before slot "2".
  const auto before = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
    if (x.has_value() != y.has_value())
      return x.has_value();
    return x.has_value() && *x < *y;
  };
  if (a.station != b.station)
    return before(a.station, b.station);
  return before(a.key, b.key);
}

// The key of each run's group. Runs come in the order they started, so a day's (or week's) runs
// follow one another: its text is made once.
class GroupKeys {
 public:
  explicit GroupKeys(SummaryGrouping by) : by_(by) {}
  // The reference is to key_, which the next call may overwrite; copy the key to keep it.
  const GroupKey& of(const SummaryRun& run) {
    const bool by_time = by_ == SummaryGrouping::Day || by_ == SummaryGrouping::Week;
    if (by_time) {
      // Weeks are cached by day as well: a new day in the same week makes the text again and gets
      // the same key, so the group does not split.
      const auto day = std::chrono::floor<std::chrono::days>(run.started);
      if (made_ && day == day_)
        return key_;
      day_ = day;
    }
    made_ = true;
    key_ = KeyOf(run, by_);
    return key_;
  }

 private:
  SummaryGrouping by_;
  bool made_ = false;
  std::chrono::sys_days day_{};
  GroupKey key_;
};

// The runs, units and fixtures one failure was seen at.
class HitCount {
 public:
  // Counts the run once however often it shows the failure; unit is its unit's number.
  void add(const SummaryRun& run, int unit) {
    // The return also keeps the fixture's run count right, since that is a plain counter and not a
    // set.
    if (!runs_.insert(run.id).second)
      return;
    units_.insert(unit);
    if (run.dut_id)
      unit_ids_.insert(*run.dut_id);
    // A run without a slot is counted under its station with an empty slot, apart from the
    // station's named slots.
    Fixture& fixture = fixtures_[{run.station, run.slot}];
    ++fixture.runs;
    fixture.units.insert(unit);
  }
  std::size_t units() const { return units_.size(); }
  std::size_t runs() const { return runs_.size(); }

  FailureHits hits() const {
    FailureHits done{runs_.size(), units_.size(), {unit_ids_.begin(), unit_ids_.end()}, {}};
    for (const auto& [where, fixture] : fixtures_)
      done.fixtures.push_back({where.first, where.second, fixture.runs, fixture.units.size()});
    // The map hands the fixtures over by station and slot, and the stable sort keeps that order
    // among equals.
    std::stable_sort(done.fixtures.begin(), done.fixtures.end(), [](const auto& a, const auto& b) {
      return std::tie(b.units, b.runs) < std::tie(a.units, a.runs);
    });
    return done;
  }

 private:
  struct Fixture {
    std::size_t runs = 0;
    std::set<int> units;
  };
  std::set<std::int64_t> runs_;
  std::set<int> units_;
  std::set<std::string> unit_ids_;
  std::map<std::pair<std::string, std::optional<std::string>>, Fixture> fixtures_;
};

// Most units first, then most runs; ties keep the order of their keys.
template <typename Entry>
void MostHitFirst(std::vector<Entry>& entries) {
  // The operands are swapped to sort downwards: 3 units in 4 runs comes before 3 units in 3 runs,
  // and both before 2 units in 9 runs.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(b.hits.units, b.hits.runs) < std::tie(a.hits.units, a.hits.runs);
  });
}

// A line by its numbers, for counting findings by pin.
using LineId = std::tuple<LineSide, int, int, int>;
LineId IdOf(const FindingLine& line) {
  return {line.side, line.group, line.bit, line.output};
}

// Keeps references to the rows and the request, and its passes keep pointers and views into the
// rows, so both must outlive it and stay unchanged.
class Summarizer {
 public:
  // Numbers every run's unit once: a unit is its id; a run without one is a unit of its own.
  Summarizer(const SummaryRows& rows, const SummaryRequest& request)
      : rows_(rows), request_(request) {
    std::unordered_map<std::string_view, int> units;
    int next = 0;
    unit_.reserve(rows.runs.size());
    index_.reserve(rows.runs.size());
    for (std::size_t i = 0; i < rows.runs.size(); ++i) {
      const SummaryRun& run = rows.runs[i];
      index_.emplace(run.id, i);
      if (!run.dut_id) {
        unit_.push_back(next++);
        continue;
      }
      // An id seen before keeps its number. Runs with the ids A, none, A, B get 0, 1, 0, 2, and
      // next ends at 3, the number of units.
      const auto [it, added] = units.try_emplace(*run.dut_id, next);
      next += added ? 1 : 0;
      unit_.push_back(it->second);
    }
    // Must follow the numbering, as only then is next the unit count. Units without an id stay
    // false, for nothing can link them to an earlier run.
    judged_before_.assign(static_cast<std::size_t>(next), false);
    for (const std::string& id : rows.judged_before) {
      if (const auto it = units.find(id); it != units.end())
        judged_before_[static_cast<std::size_t>(it->second)] = true;
    }
  }

  HistorySummary summary() {
    HistorySummary done;
    done.request = request_;
    yield(done);
    failing_steps(done);
    findings(done);
    wear(done);
    return done;
  }

 private:
  void yield(HistorySummary& done) const {
    // A unit's first judged run is the first here, unless it had one before the window.
    std::vector<bool> judged(judged_before_);
    YieldCount total;
    // The comparison is a function pointer, so it has to be passed in; a default-made map would
    // hold a null one.
    std::map<GroupKey, YieldCount, decltype(&GroupBefore)> groups(GroupBefore);
    GroupKeys keys(request_.by);
    for (std::size_t i = 0; i < rows_.runs.size(); ++i) {
      const SummaryRun& run = rows_.runs[i];
      const int unit = unit_[i];
      bool first = false;
      if (Judges(run)) {
        // Marked once across all groups. A unit judged on Monday and again on Tuesday is new only
        // on Monday but counts among the units of both days, so the groups' units can add up to
        // more than the total's.
        first = !judged[static_cast<std::size_t>(unit)];
        judged[static_cast<std::size_t>(unit)] = true;
      }
      total.add(run, unit, first);
      if (request_.by != SummaryGrouping::All)
        groups[keys.of(run)].add(run, unit, first);
    }
    done.total = total.figures();
    for (auto& [key, count] : groups)
      done.groups.push_back({key.key, key.station, count.figures()});
  }

  void failing_steps(HistorySummary& done) const {
    struct Step {
      HitCount count;
      const SummaryFailedStep* newest = nullptr;
      std::size_t newest_run = 0;
    };
    std::map<int, Step> steps;
    for (const SummaryFailedStep& failed : rows_.failed_steps) {
      const auto at = index_.find(failed.run_id);
      // A failed step whose run is not among the window's runs is left out.
      if (at == index_.end())
        continue;
      Step& step = steps[failed.step];
      step.count.add(rows_.runs[at->second], unit_[at->second]);
      // A higher place means a later start. With >=, the later row wins when two rows belong to
      // the same run.
      if (step.newest == nullptr || at->second >= step.newest_run) {
        step.newest = &failed;
        step.newest_run = at->second;
      }
    }
    // The map runs by step number, so that is the order steps with equal hits end up in. An entry
    // is only made together with its newest row, so the pointer is never null here.
    for (const auto& [n, step] : steps)
      done.failing_steps.push_back({n, step.newest->output, step.newest->input, step.count.hits()});
    MostHitFirst(done.failing_steps);
  }

  void findings(HistorySummary& done) const {
    // Each with the words and pins of its newest finding.
    struct Pin {
      FindingLine line;
      std::size_t newest_run = 0;
      HitCount count;
    };
    struct Key {
      const SummaryFinding* newest = nullptr;
      std::size_t newest_run = 0;
      HitCount count;
    };
    std::map<LineId, Pin> pins;
    std::map<std::string, Key> keys;
    for (const SummaryFinding& finding : rows_.findings) {
      const auto at = index_.find(finding.run_id);
      if (at == index_.end())
        continue;
      const SummaryRun& seen = rows_.runs[at->second];
      for (const FindingLine& line : finding.lines) {
        Pin& pin = pins[IdOf(line)];
        // The line is held by value and has no null to test, so a count of 0 runs marks a new
        // entry. The check therefore has to come before count.add below.
        if (pin.count.runs() == 0 || at->second >= pin.newest_run) {
          pin.line = line;
          pin.newest_run = at->second;
        }
        pin.count.add(seen, unit_[at->second]);
      }
      // The key is made from the kind and the lines, not the text, so findings worded differently
      // meet in one entry, which shows the words of the newest.
      Key& key = keys[FindingLineKey(finding.kind, finding.lines)];
      if (key.newest == nullptr || at->second >= key.newest_run) {
        key.newest = &finding;
        key.newest_run = at->second;
      }
      key.count.add(seen, unit_[at->second]);
    }
    for (const auto& [id, pin] : pins)
      done.pins.push_back({pin.line, pin.count.hits()});
    for (const auto& [name, key] : keys)
      done.findings.push_back(
          {name, key.newest->kind, key.newest->lines, key.newest->text, key.count.hits()});
    MostHitFirst(done.pins);
    MostHitFirst(done.findings);
  }

  void wear(HistorySummary& done) const {
    std::unordered_map<std::int64_t, std::set<std::string>> keys_of_run;
    std::map<std::string, const SummaryFinding*> finding_of_key;
    for (const SummaryFinding& finding : rows_.findings) {
      const std::string key = FindingLineKey(finding.kind, finding.lines);
      keys_of_run[finding.run_id].insert(key);
      finding_of_key[key] = &finding;
    }
    // A fixture's name for the watch: its number among the station and slot pairs seen.
    std::map<std::pair<std::string_view, std::optional<std::string_view>>, std::string> names;
    std::map<std::string, std::pair<std::string, std::optional<std::string>>> fixtures;
    const auto fixture_name = [&](const SummaryRun& run) -> const std::string& {
      const std::optional<std::string_view> slot =
          run.slot ? std::optional<std::string_view>(*run.slot) : std::nullopt;
      auto [it, added] = names.try_emplace({run.station, slot});
      if (added) {
        // The size is read after the insertion, so the first fixture is "1". A number cannot be
        // ambiguous, as a station and slot joined into one text could be, and fixtures leads back
        // from it to the pair.
        it->second = std::to_string(names.size());
        fixtures.emplace(it->second, std::make_pair(run.station, run.slot));
      }
      return it->second;
    };
    FixtureWear watch(request_.wear_units);
    const auto suspect = [&](const std::string& fixture, const std::string& key, const WearRow& row,
                             bool ongoing) {
      // Short rows are dropped: with wear_units at 3, a row of two units is no suspect.
      if (static_cast<int>(row.units.size()) < request_.wear_units)
        return;
      const auto& [station, slot] = fixtures.at(fixture);
      const SummaryFinding* finding = finding_of_key.at(key);
      // The marks are the places in rows_.runs that were given to observe below, so they lead
      // straight back to the start times.
      done.wear.push_back({station, slot, key, finding->kind, finding->lines, row.units,
                           rows_.runs[static_cast<std::size_t>(row.first_mark)].started,
                           rows_.runs[static_cast<std::size_t>(row.last_mark)].started, ongoing});
    };
    static const std::set<std::string> kNoKeys;
    for (std::size_t i = 0; i < rows_.runs.size(); ++i) {
      const SummaryRun& run = rows_.runs[i];
      // As the station watches: only units that were tested show a harness's finding.
      if (!Judges(run) || !RanToVerdict(run.result))
        continue;
      // As the station names a unit: its id, else its board's USB serial number.
      const std::string unit = run.dut_id.value_or(run.usb_serial.value_or(""));
      const auto keys = keys_of_run.find(run.id);
      const std::string& fixture = fixture_name(run);
      // A tested unit without findings is handed over too, with an empty set. Left out, it would
      // make the units before and after it look like neighbours in a row. Rows that come back here
      // are reported as no longer ongoing.
      for (const auto& [key, row] :
           watch.observe(fixture, unit, keys == keys_of_run.end() ? kNoKeys : keys->second,
                         static_cast<std::int64_t>(i)))
        suspect(fixture, key, row, false);
    }
    // Whatever the watch still holds after the last run was not broken within the window, so it is
    // reported as ongoing.
    for (const std::string& fixture : watch.fixtures()) {
      for (const auto& [key, row] : watch.rows(fixture))
        suspect(fixture, key, row, true);
    }
    // An empty optional sorts before any value, so a station without a slot comes ahead of its
    // slots here, unlike in GroupBefore.
    std::stable_sort(done.wear.begin(), done.wear.end(), [](const auto& a, const auto& b) {
      return std::tie(a.station, a.slot, a.first_started) <
             std::tie(b.station, b.slot, b.first_started);
    });
  }

  const SummaryRows& rows_;
  const SummaryRequest& request_;
  std::unordered_map<std::int64_t, std::size_t> index_;  // run id -> place in rows_.runs
  std::vector<int> unit_;                                // place in rows_.runs -> unit number
  std::vector<bool> judged_before_;                      // unit number -> judged before the window
};

}  // namespace

std::string_view ToText(SummaryGrouping grouping) {
  return WordOf(kSummaryGroupingWords, grouping);
}

std::optional<SummaryGrouping> SummaryGroupingFromText(std::string_view text) {
  return ValueOf(kSummaryGroupingWords, text);
}

std::string UtcDay(HistoryTime time) {
  return FormatIsoTime(time).substr(0, 10);
}

std::string IsoWeek(HistoryTime time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time);
  // The ISO week is the one its Thursday is in, and so is its year.
  const sys_days thursday = day + days(4 - static_cast<int>(weekday(day).iso_encoding()));
  const year of_week = year_month_day(thursday).year();
  // Counts whole weeks since 1 January. Tuesday 2026-12-01 has its Thursday on 3 December, 336
  // days in: 336 / 7 + 1 = 49, hence "2026-W49". For 2026-12-31 it is 364 / 7 + 1 = 53.
  const auto week = (thursday - sys_days(of_week / January / 1)).count() / 7 + 1;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-W%02d", static_cast<int>(of_week), static_cast<int>(week));
  return text;
}

HistorySummary ComputeSummary(const SummaryRows& rows, const SummaryRequest& request) {
  // The Summarizer is a temporary that lives until the end of this statement; the summary it
  // returns owns its own data.
  HistorySummary summary = Summarizer(rows, request).summary();
  // Carried over as it is, since these runs are not in rows.runs and no pass could count them.
  summary.unknown_runs = rows.unknown_runs;
  return summary;
}
