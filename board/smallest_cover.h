// Smallest explanations of symptoms by candidate causes: a set cover over plain indices, apart
// from what the symptoms and candidates stand for.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// Beyond this many candidates in one group the smallest covers are not searched (2^n subsets);
// every candidate of the group is listed instead.
inline constexpr std::size_t kMaxExactCandidates = 16;

// Symptoms that the candidates tie together (a candidate ties all that it covers, and ties carry
// over), and the candidates that take part in a smallest set covering all of them: those that
// cover more first, then in the order given.
struct CoverGroup {
  std::vector<std::size_t> symptoms;    // ascending
  std::vector<std::size_t> candidates;  // indices into the covers given
};

// covers[c]: the symptoms (each below symptom_count) that candidate c covers, at least one.
// Groups come in the order of their first symptom; a symptom that no candidate covers is a group
// of its own, without candidates.
std::vector<CoverGroup> SmallestCovers(std::size_t symptom_count,
                                       std::span<const std::vector<std::size_t>> covers);
