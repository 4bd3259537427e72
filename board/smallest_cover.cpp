/*
 * Splits the symptoms into groups tied together by shared candidates, then finds in each group the
 * candidates that belong to some cover of minimum size. A union-find forest over the symptoms
 * forms the groups, and each group then gets bit masks of its own, over which subsets of its
 * candidates are tried. Grouping first confines that exponential search to one group at a time.
 */
#include "board/smallest_cover.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>

namespace {

// Each entry passed is pointed at its grandparent, which shortens later lookups without changing
// the root that any entry leads to.
std::size_t Root(std::vector<std::size_t>& parent, std::size_t at) {
  while (parent[at] != at) {
    parent[at] = parent[parent[at]];
    at = parent[at];
  }
  return at;
}

// Marks the union of all minimum covers, not just one. With masks 011, 110 and 100 and all = 111,
// the pairs {0,1} and {0,2} both cover everything, so all three candidates are marked.
std::vector<bool> InSmallestCovers(const std::vector<std::uint64_t>& covers, std::uint64_t all) {
  const std::size_t n = covers.size();
  std::vector<bool> chosen(n, n > kMaxExactCandidates);
  if (n > kMaxExactCandidates)
    return chosen;
  // One more than any subset can hold, so the first full cover found always replaces it.
  int smallest = static_cast<int>(n) + 1;
  const std::uint64_t subsets = std::uint64_t{1} << n;
  for (std::uint64_t subset = 1; subset < subsets; ++subset) {
    const int size = std::popcount(subset);
    if (size > smallest)
      continue;
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if ((subset >> i & 1U) != 0)
        covered |= covers[i];
    }
    if (covered != all)
      continue;
    // A strictly smaller cover voids the marks of larger ones; one of equal size adds to them.
    if (size < smallest) {
      smallest = size;
      std::fill(chosen.begin(), chosen.end(), false);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if ((subset >> i & 1U) != 0)
        chosen[i] = true;
    }
  }
  return chosen;
}

}  // namespace

std::vector<CoverGroup> SmallestCovers(std::size_t symptom_count,
                                       std::span<const std::vector<std::size_t>> covers) {
  std::vector<std::size_t> parent(symptom_count);
  std::iota(parent.begin(), parent.end(), 0);
  for (const std::vector<std::size_t>& cover : covers) {
    for (std::size_t symptom : cover)
      parent[Root(parent, symptom)] = Root(parent, cover.front());
  }
  std::vector<CoverGroup> groups;
  // symptom_count stands for "no group yet", as group indices stay below it.
  std::vector<std::size_t> group_of_root(symptom_count, symptom_count);
  for (std::size_t symptom = 0; symptom < symptom_count; ++symptom) {
    const std::size_t root = Root(parent, symptom);
    if (group_of_root[root] == symptom_count) {
      group_of_root[root] = groups.size();
      groups.emplace_back();
    }
    groups[group_of_root[root]].symptoms.push_back(symptom);
  }
  for (CoverGroup& group : groups) {
    const std::vector<std::size_t>& symptoms = group.symptoms;
    const auto local = [&symptoms](std::size_t symptom) {
      return static_cast<std::size_t>(std::find(symptoms.begin(), symptoms.end(), symptom) -
                                      symptoms.begin());
    };
    std::vector<std::size_t> members;
    std::vector<std::uint64_t> member_covers;
    for (std::size_t candidate = 0; candidate < covers.size(); ++candidate) {
      // The symptoms of one cover share a root, so its first one is enough to place the candidate.
      if (Root(parent, covers[candidate].front()) != Root(parent, symptoms.front()))
        continue;
      std::uint64_t cover = 0;
      for (std::size_t symptom : covers[candidate]) {
        const std::size_t bit = local(symptom);
        if (bit < std::numeric_limits<std::uint64_t>::digits)
          cover |= std::uint64_t{1} << bit;
      }
      members.push_back(candidate);
      member_covers.push_back(cover);
    }
    // Shifting a 64-bit value by 64 is undefined, hence the separate case; three symptoms give
    // 0b111.
    const std::uint64_t all = symptoms.size() >= std::numeric_limits<std::uint64_t>::digits
                                  ? ~std::uint64_t{0}
                                  : (std::uint64_t{1} << symptoms.size()) - 1;
    const std::vector<bool> chosen = InSmallestCovers(member_covers, all);
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (chosen[i])
        group.candidates.push_back(members[i]);
    }
    std::stable_sort(
        group.candidates.begin(), group.candidates.end(),
        [covers](std::size_t a, std::size_t b) { return covers[a].size() > covers[b].size(); });
  }
  return groups;
}
