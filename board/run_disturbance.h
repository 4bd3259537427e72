// A self-test run that the operator's hand disturbed: an output switched by hand while the run
// drove and read the board. What the board showed after that is the hand's doing as much as the
// board's, so such a run says nothing of the board: neither good nor a reject, and only the
// verdicts given before the hand may be diagnosed.
#pragma once

#include <optional>
#include <string>

// The first output switched by hand in a run (OUTPUT_BITS index, 1..26) and the step then under
// way.
struct HandSwitch {
  int output = 0;
  int step = 0;

  friend bool operator==(const HandSwitch&, const HandSwitch&) = default;
};

class RunDisturbance {
 public:
  // A run starts undisturbed.
  void start() { first_.reset(); }
  // An output was switched by hand while the run was at `step`; the first switch of a run is the
  // one that counts.
  void output_switched(int output, int step);

  bool disturbed() const { return first_.has_value(); }
  const std::optional<HandSwitch>& hand_switch() const { return first_; }
  // Whether a verdict given now rests only on what the run itself switched.
  bool verdict_counts() const { return !first_; }
  // "прогон нарушен: выход N переключён вручную, шаг M"; empty for an undisturbed run.
  std::string note() const;

 private:
  std::optional<HandSwitch> first_;
};
