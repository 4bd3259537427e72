// A board that stays connected but no longer answers: the poll and the test only repeat their
// work, and the window would go on showing the last picture. Told after a few exchanges in a
// row that read nothing, until the first one that reads anything. Plain C++.
#pragma once

class SilenceWatch {
 public:
  // Exchanges in a row that read nothing before the board counts as silent: about a second of
  // the poll; one refused command or lost reply alone is not enough.
  static constexpr int kSilentAfter = 3;

  // One exchange with the board (a poll tick, a test tick); answered: anything of it was read.
  void exchange(bool answered) { failed_ = answered ? 0 : failed_ + (silent() ? 0 : 1); }
  // No board, or another connection: nothing to wait for yet.
  void reset() { failed_ = 0; }
  bool silent() const { return failed_ >= kSilentAfter; }

 private:
  int failed_ = 0;
};
