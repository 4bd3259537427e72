// How sharp the self-test's diagnosis is: every single fault that the emulated harness can take
// is run through the sequencer and diagnosed. Prints, by kind of fault, how many the plan's reads
// cannot see at all, for how many the diagnosis names exactly one suspect, and how long the
// suspect list is otherwise; then the faults that stay out of sight. With --list, every fault
// with its findings.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/plan_run.h"

namespace {

struct Tally {
  int total = 0;
  int unseen = 0;
  int exact = 0;
  std::map<std::size_t, int> longer;  // suspects named -> faults
  std::vector<std::string> unseen_specs;
};

std::string KindOf(const std::string& fault_text) {
  return fault_text.substr(0, fault_text.find(':'));
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc > 1 && std::string_view(argv[1]) == "--list";
  PlanRunner runner;
  std::map<std::string, Tally> tallies;
  std::vector<std::string> kinds;
  for (const HarnessFault& fault : AllSingleFaults()) {
    const std::string fault_text = FaultText(fault);
    const PlanRun result = runner.run(std::vector<HarnessFault>{fault});
    const std::vector<Finding> findings = Diagnose(result.observations);
    std::size_t suspects = 0;
    for (const Finding& finding : findings)
      suspects += finding.suspects.size();
    const std::string kind = KindOf(fault_text);
    if (!tallies.contains(kind))
      kinds.push_back(kind);
    Tally& tally = tallies[kind];
    ++tally.total;
    if (result.failed_steps.empty()) {
      ++tally.unseen;
      tally.unseen_specs.push_back(fault_text);
    } else if (suspects == 1) {
      ++tally.exact;
    } else {
      ++tally.longer[suspects];
    }
    if (list) {
      std::printf("%s: %zu failed step(s)\n", fault_text.c_str(), result.failed_steps.size());
      for (const Finding& finding : findings)
        std::printf("  [%s] %s\n", FindingKindName(finding.kind).data(), finding.text.c_str());
    }
  }

  std::printf("%-6s %6s %8s %11s %8s  %s\n", "kind", "faults", "unseen", "one suspect", "share",
              "longer lists (suspects: faults)");
  for (const std::string& kind : kinds) {
    const Tally& tally = tallies[kind];
    const int seen = tally.total - tally.unseen;
    std::string longer;
    for (const auto& [size, count] : tally.longer)
      longer += std::to_string(size) + ": " + std::to_string(count) + "  ";
    std::printf("%-6s %6d %8d %11d %7.1f%%  %s\n", kind.c_str(), tally.total, tally.unseen,
                tally.exact, seen > 0 ? 100.0 * tally.exact / seen : 0.0, longer.c_str());
  }
  std::printf("\nOut of sight of the plan's reads:\n");
  for (const std::string& kind : kinds) {
    const Tally& tally = tallies[kind];
    if (tally.unseen_specs.empty())
      continue;
    std::string specs;
    for (const std::string& fault_text : tally.unseen_specs)
      specs += (specs.empty() ? "" : " ") + fault_text;
    std::printf("%s (%d): %s\n", kind.c_str(), tally.unseen, specs.c_str());
  }
  return 0;
}
