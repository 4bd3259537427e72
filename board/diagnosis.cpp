#include "board/diagnosis.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>

#include "board/connector_points.h"
#include "board/diagnosis_model.h"
#include "board/diagnosis_texts.h"
#include "board/smallest_cover.h"
#include "data/define.h"

namespace diagnosis {
namespace {

constexpr std::array<std::uint32_t, kGroupCount> kGroupLines{INPUT1_ALL, INPUT2_ALL};
constexpr std::array<std::uint32_t, kGroupCount> kInvertedParam{PARAM_INPUT1_INVERTED,
                                                                PARAM_INPUT2_INVERTED};

// ---- Suspects --------------------------------------------------------------------------------

Suspect WireSuspect(const Line& line) {
  return {SuspectKind::Wire,
          {line.step},
          {RefOf(line.input)},
          OutputRefsOf({line.step}),
          WireText(line)};
}

Suspect InputLineSuspect(Input input) {
  return {SuspectKind::InputLine, StepsExpecting(input), {RefOf(input)}, {}, InputLineText(input)};
}

Suspect OutputDriverSuspect(int step, int output) {
  return {SuspectKind::OutputDriver, {step}, {}, {OutputRefOf(output)}, OutputDriverText(output)};
}

Suspect InputShortedSuspect(Input input) {
  return {SuspectKind::InputShorted, {}, {RefOf(input)}, {}, InputShortedText(input)};
}

Suspect OutputStuckOnSuspect(int step, int output) {
  return {SuspectKind::OutputStuckOn, {step}, {}, {OutputRefOf(output)}, OutputStuckOnText(output)};
}

Suspect ExtraWireSuspect(const Line& extra) {
  return {SuspectKind::ExtraWire,
          {extra.step},
          {RefOf(extra.input)},
          OutputRefsOf({extra.step}),
          ExtraWireText(extra)};
}

// Two wires, a of one step and b of another.
Suspect ShortedWiresSuspect(const Line& a, const Line& b) {
  return {SuspectKind::ShortedWires,
          {a.step, b.step},
          {RefOf(a.input), RefOf(b.input)},
          OutputRefsOf({a.step, b.step}),
          ShortedWiresText(a, b)};
}

Suspect SwappedWiresSuspect(const Line& a, const Line& b) {
  return {SuspectKind::SwappedWires,
          {a.step, b.step},
          {RefOf(a.input), RefOf(b.input)},
          OutputRefsOf({a.step, b.step}),
          SwappedWiresText(a, b)};
}

// ---- What the images show --------------------------------------------------------------------

enum class LineState { Unknown, Delivered, Missing };

// The observations as sets of active inputs, and what they say about each input.
class Evidence {
 public:
  explicit Evidence(std::span<const StepObservation> observations) {
    for (const StepObservation& observation : observations) {
      if (observation.step < 1 || observation.step > kStepCount)
        continue;
      const int step = observation.step;
      Images& images = images_[static_cast<std::size_t>(step - 1)];
      images = {};
      const std::array<std::optional<std::uint32_t>, kGroupCount> rest{observation.rest1,
                                                                       observation.rest2};
      const std::array<std::optional<std::uint32_t>, kGroupCount> active{observation.active1,
                                                                         observation.active2};
      for (int group = 0; group < kGroupCount; ++group) {
        const auto g = static_cast<std::size_t>(group);
        if (rest[g])
          images.rest[g] = ActiveSet(step, group, *rest[g]);
        if (active[g])
          images.active[g] = ActiveSet(step, group, *active[g]);
      }
    }
    for (const Images& images : images_) {
      for (std::size_t g = 0; g < kGroupCount; ++g) {
        for (const std::optional<std::uint32_t>& set : {images.rest[g], images.active[g]}) {
          if (!set)
            continue;
          ever_active_[g] |= *set;
          seen_quiet_[g] |= kGroupLines[g] & ~*set;
        }
        if (images.rest[g])
          active_at_rest_[g] |= *images.rest[g];
      }
    }
  }

  // Active inputs of a group as a step read them, with its outputs off or on.
  std::optional<std::uint32_t> rest(int step, int group) const {
    return images_[static_cast<std::size_t>(step - 1)].rest[static_cast<std::size_t>(group)];
  }
  std::optional<std::uint32_t> active(int step, int group) const {
    return images_[static_cast<std::size_t>(step - 1)].active[static_cast<std::size_t>(group)];
  }
  // Seen active with every output off, in any step.
  bool active_at_rest(Input input) const { return Has(active_at_rest_, input); }
  bool ever_active(Input input) const { return Has(ever_active_, input); }
  bool ever_quiet(Input input) const { return Has(seen_quiet_, input); }

  // Whether the step's outputs brought on an input that is not the step's: then they drive.
  bool lit_other(int step) const {
    for (int group = 0; group < kGroupCount; ++group) {
      const std::optional<std::uint32_t> set = active(step, group);
      const auto g = static_cast<std::size_t>(group);
      if (set && (*set & ~Expected(step, group) & ~active_at_rest_[g]) != 0)
        return true;
    }
    return false;
  }

  // Whether a wire brought its input on. An input that is active at rest anyway says nothing.
  LineState line(const Line& line) const {
    const std::optional<std::uint32_t> set = active(line.step, line.input.group);
    if (!set)
      return LineState::Unknown;
    if ((*set & BitOf(line.input)) == 0)
      return LineState::Missing;
    return active_at_rest(line.input) ? LineState::Unknown : LineState::Delivered;
  }

 private:
  struct Images {
    std::array<std::optional<std::uint32_t>, kGroupCount> rest;
    std::array<std::optional<std::uint32_t>, kGroupCount> active;
  };

  static std::uint32_t ActiveSet(int step, int group, std::uint32_t image) {
    const bool inverted =
        (Step(step).params & kInvertedParam[static_cast<std::size_t>(group)]) != 0;
    return (inverted ? image : ~image) & kGroupLines[static_cast<std::size_t>(group)];
  }
  static bool Has(const std::array<std::uint32_t, kGroupCount>& sets, Input input) {
    return (sets[static_cast<std::size_t>(input.group)] & BitOf(input)) != 0;
  }

  std::array<Images, kTestStepCount> images_{};
  std::array<std::uint32_t, kGroupCount> active_at_rest_{};
  std::array<std::uint32_t, kGroupCount> ever_active_{};
  std::array<std::uint32_t, kGroupCount> seen_quiet_{};
};

// ---- Smallest explanations -------------------------------------------------------------------

// A candidate cause and the symptoms (indices into the symptom list) that it explains.
struct Candidate {
  Suspect suspect;
  std::vector<std::size_t> covers;
};

// Symptoms that some candidate ties together, and their suspects: the candidates that take part
// in a smallest set covering all of them, those that explain more first, then in the order the
// candidates were given (which puts the commoner cause first).
struct Explanation {
  std::vector<std::size_t> symptoms;
  std::vector<Suspect> suspects;
};

// The plan's groups of symptoms stay far below the candidates that the cover searches exactly.
std::vector<Explanation> Explain(std::size_t symptom_count,
                                 const std::vector<Candidate>& candidates) {
  std::vector<std::vector<std::size_t>> covers;
  covers.reserve(candidates.size());
  for (const Candidate& candidate : candidates)
    covers.push_back(candidate.covers);
  std::vector<Explanation> explanations;
  for (CoverGroup& group : SmallestCovers(symptom_count, covers)) {
    Explanation& explanation = explanations.emplace_back();
    explanation.symptoms = std::move(group.symptoms);
    for (std::size_t candidate : group.candidates)
      explanation.suspects.push_back(candidates[candidate].suspect);
  }
  return explanations;
}

template <typename T>
void AddUnique(std::vector<T>& items, const T& item) {
  if (std::find(items.begin(), items.end(), item) == items.end())
    items.push_back(item);
}

// ---- Findings by kind ------------------------------------------------------------------------

// Wires that stayed silent: the wire, the input's side, or the output driver of the step.
void DiagnoseMissing(const Evidence& evidence, const std::vector<Line>& missing,
                     std::vector<Finding>& findings) {
  std::vector<Candidate> candidates;
  std::set<Input> inputs;
  std::set<int> steps;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    candidates.push_back({WireSuspect(missing[i]), {i}});
    inputs.insert(missing[i].input);
    steps.insert(missing[i].step);
  }
  const auto covering = [&missing](auto&& pred) {
    std::vector<std::size_t> covers;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (pred(missing[i]))
        covers.push_back(i);
    }
    return covers;
  };
  for (Input input : inputs) {
    // A dead input never reads active, whichever step drives it.
    if (!evidence.ever_active(input)) {
      candidates.push_back(
          {InputLineSuspect(input), covering([input](const Line& l) { return l.input == input; })});
    }
  }
  for (int step : steps) {
    // One output of a pair cannot be blamed: the other one drives the same wires.
    const std::vector<int> outputs = OutputsOf(step);
    const std::vector<Line> lines = LinesOf(step);
    const bool any_delivered = std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
      return evidence.line(line) == LineState::Delivered;
    });
    if (outputs.size() == 1 && !any_delivered && !evidence.lit_other(step)) {
      candidates.push_back({OutputDriverSuspect(step, outputs.front()),
                            covering([step](const Line& l) { return l.step == step; })});
    }
  }
  // Among equals a harness wire fails more often than the board's own input or output.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const Candidate& a, const Candidate& b) { return a.suspect.kind < b.suspect.kind; });
  for (Explanation& explanation : Explain(missing.size(), candidates)) {
    Finding finding;
    finding.kind = FindingKind::NoSignal;
    std::vector<Input> lost;
    for (std::size_t symptom : explanation.symptoms) {
      AddUnique(lost, missing[symptom].input);
      AddUnique(finding.steps, missing[symptom].step);
    }
    std::sort(finding.steps.begin(), finding.steps.end());
    for (Input input : lost)
      finding.inputs.push_back(RefOf(input));
    finding.outputs = OutputRefsOf(finding.steps);
    finding.suspects = std::move(explanation.suspects);
    finding.text = NoSignalText(finding.steps, lost) + CausesText(finding.suspects);
    findings.push_back(std::move(finding));
  }
}

// Inputs active with every output off: shorted, or driven by an output that is stuck on.
void DiagnoseStuck(const Evidence& evidence, std::vector<Finding>& findings) {
  std::vector<Input> stuck;
  for (int group = 0; group < kGroupCount; ++group) {
    for (int bit = 0; bit < connector_points::kPortBits; ++bit) {
      if (evidence.active_at_rest({group, bit}))
        stuck.push_back({group, bit});
    }
  }
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < stuck.size(); ++i) {
    if (!evidence.ever_quiet(stuck[i]))
      candidates.push_back({InputShortedSuspect(stuck[i]), {i}});
  }
  for (int step = 1; step <= kStepCount; ++step) {
    // An output stuck on holds every input of its step's wires active all the time.
    const std::vector<Line> lines = LinesOf(step);
    std::vector<std::size_t> covers;
    bool consistent = true;
    for (const Line& line : lines) {
      consistent = consistent && !evidence.ever_quiet(line.input);
      const auto at = std::find(stuck.begin(), stuck.end(), line.input);
      if (at != stuck.end())
        covers.push_back(static_cast<std::size_t>(at - stuck.begin()));
    }
    if (!consistent || covers.empty())
      continue;
    for (int output : OutputsOf(step))
      candidates.push_back({OutputStuckOnSuspect(step, output), covers});
  }
  for (Explanation& explanation : Explain(stuck.size(), candidates)) {
    Finding finding;
    finding.kind = FindingKind::StuckActive;
    std::vector<Input> inputs;
    for (std::size_t symptom : explanation.symptoms) {
      const Input input = stuck[symptom];
      inputs.push_back(input);
      finding.inputs.push_back(RefOf(input));
      for (int step = 1; step <= kStepCount; ++step) {
        const std::optional<std::uint32_t> rest = evidence.rest(step, input.group);
        const std::optional<std::uint32_t> active = evidence.active(step, input.group);
        const bool shown = (rest && (*rest & BitOf(input)) != 0) ||
                           (active && (*active & BitOf(input)) != 0 && !Expects(step, input));
        if (shown)
          AddUnique(finding.steps, step);
      }
    }
    std::sort(finding.steps.begin(), finding.steps.end());
    for (const Suspect& suspect : explanation.suspects) {
      for (const OutputRef& output : suspect.outputs)
        AddUnique(finding.outputs, output);
    }
    finding.suspects = std::move(explanation.suspects);
    finding.text = StuckActiveText(inputs) + CausesText(finding.suspects);
    findings.push_back(std::move(finding));
  }
}

// Inputs that came on with another step's outputs.
void DiagnoseExtra(const Evidence& evidence, const std::vector<Line>& extra,
                   std::vector<Finding>& findings) {
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < extra.size(); ++i)
    candidates.push_back({ExtraWireSuspect(extra[i]), {i}});
  // Only when no image shows the input quiet can it be tied active instead.
  std::set<Input> shorted;
  for (const Line& line : extra) {
    if (!evidence.ever_quiet(line.input))
      shorted.insert(line.input);
  }
  for (Input input : shorted) {
    std::vector<std::size_t> covers;
    for (std::size_t i = 0; i < extra.size(); ++i) {
      if (extra[i].input == input)
        covers.push_back(i);
    }
    candidates.push_back({InputShortedSuspect(input), covers});
  }
  for (Explanation& explanation : Explain(extra.size(), candidates)) {
    Finding finding;
    finding.kind = FindingKind::CrossTalk;
    std::vector<Input> inputs;
    for (std::size_t symptom : explanation.symptoms) {
      AddUnique(inputs, extra[symptom].input);
      AddUnique(finding.steps, extra[symptom].step);
    }
    std::sort(finding.steps.begin(), finding.steps.end());
    for (Input input : inputs)
      finding.inputs.push_back(RefOf(input));
    finding.outputs = OutputRefsOf(finding.steps);
    finding.suspects = std::move(explanation.suspects);
    finding.text = CrossTalkText(finding.steps, inputs) + CausesText(finding.suspects);
    findings.push_back(std::move(finding));
  }
}

// Two steps that each light the other's input: with both inputs missing, the wires are
// exchanged; with both delivered, they touch. Takes the symptoms it explains out of the lists.
void DiagnosePairs(const Evidence& evidence, std::vector<Line>& missing, std::vector<Line>& extra,
                   std::vector<Finding>& findings) {
  const auto erase = [](std::vector<Line>& lines, const Line& line) {
    lines.erase(std::find(lines.begin(), lines.end(), line));
  };
  bool paired = true;
  while (paired) {
    paired = false;
    for (std::size_t a = 0; a < extra.size() && !paired; ++a) {
      for (std::size_t b = a + 1; b < extra.size() && !paired; ++b) {
        // Step s lit input j of step t, and step t lit input i of step s.
        const Line s_lit_j = extra[a];
        const Line t_lit_i = extra[b];
        const int s = s_lit_j.step;
        const int t = t_lit_i.step;
        const Input i = t_lit_i.input;
        const Input j = s_lit_j.input;
        if (s == t || !Expects(s, i) || !Expects(t, j))
          continue;
        const Line s_wire{s, i};
        const Line t_wire{t, j};
        const LineState s_state = evidence.line(s_wire);
        const LineState t_state = evidence.line(t_wire);
        Finding finding;
        finding.steps = {std::min(s, t), std::max(s, t)};
        finding.inputs = {RefOf(i), RefOf(j)};
        finding.outputs = OutputRefsOf({s, t});
        if (s_state == LineState::Missing && t_state == LineState::Missing) {
          finding.kind = FindingKind::Swap;
          finding.suspects = {SwappedWiresSuspect(s_wire, t_wire)};
          finding.text = SwapText(finding.steps, i, j) + CausesText(finding.suspects);
          erase(missing, s_wire);
          erase(missing, t_wire);
        } else if (s_state != LineState::Missing && t_state != LineState::Missing) {
          finding.kind = FindingKind::CrossTalk;
          finding.suspects = {ShortedWiresSuspect(s_wire, t_wire)};
          finding.text = CrossTalkPairText(finding.steps, i, j) + CausesText(finding.suspects);
        } else {
          continue;
        }
        findings.push_back(std::move(finding));
        erase(extra, s_lit_j);
        erase(extra, t_lit_i);
        paired = true;
      }
    }
  }
}

// Every finding of the observations, by first step.
std::vector<Finding> FindingsOf(std::span<const StepObservation> observations) {
  const Evidence evidence(observations);
  std::vector<Line> missing;
  std::vector<Line> extra;
  for (int step = 1; step <= kStepCount; ++step) {
    for (int group = 0; group < kGroupCount; ++group) {
      const std::optional<std::uint32_t> active = evidence.active(step, group);
      if (!active)
        continue;
      for (int bit = 0; bit < connector_points::kPortBits; ++bit) {
        const Input input{group, bit};
        const bool on = (*active & BitOf(input)) != 0;
        if (Expects(step, input) && !on) {
          missing.push_back({step, input});
        } else if (!Expects(step, input) && on && !evidence.active_at_rest(input)) {
          extra.push_back({step, input});
        }
      }
    }
  }
  std::vector<Finding> findings;
  DiagnosePairs(evidence, missing, extra, findings);
  DiagnoseMissing(evidence, missing, findings);
  DiagnoseStuck(evidence, findings);
  DiagnoseExtra(evidence, extra, findings);
  const auto first_step = [](const Finding& finding) {
    return finding.steps.empty() ? 0 : finding.steps.front();
  };
  std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
    return first_step(a) < first_step(b);
  });
  return findings;
}

}  // namespace
}  // namespace diagnosis

std::string_view FindingKindName(FindingKind kind) {
  return WordOf(kFindingKindWords, kind);
}

std::string_view SuspectKindName(SuspectKind kind) {
  return WordOf(kSuspectKindWords, kind);
}

std::vector<Finding> Diagnose(std::span<const StepObservation> observations) {
  return diagnosis::FindingsOf(observations);
}
