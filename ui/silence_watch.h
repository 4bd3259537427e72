// A board that stays connected but no longer answers: the poll and the test only repeat their
// work, and the window would go on showing the last picture. Told after a few exchanges in a
// row that read nothing, until the first one that reads anything. Beside it, a board that does
// not take one command of the test while its reads answered: a refusal, not silence. Plain C++.
#pragma once

#include <cstdint>
#include <optional>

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

// A command of the test that the board has not taken in several ticks in a row, while nothing
// says that it stopped answering (a tick sends one command, or reads; never both).
class RefusalWatch {
 public:
  // Ticks in a row that sent one command in vain before it counts as refused.
  static constexpr int kRefusedAfter = SilenceWatch::kSilentAfter;

  // One tick that sent command; accepted: the board took it.
  void sent(std::uint8_t command, bool accepted) {
    if (accepted || command != command_)
      refused_ = 0;
    command_ = command;
    if (!accepted && refused_ < kRefusedAfter)
      ++refused_;
  }
  // A tick that read, or another connection: no command waits.
  void reset() { refused_ = 0; }
  // The command refused, none while the board takes what it is sent.
  std::optional<std::uint8_t> refused() const {
    return refused_ >= kRefusedAfter ? std::optional(command_) : std::nullopt;
  }

 private:
  std::uint8_t command_ = 0;
  int refused_ = 0;
};
