/*
 * Works out which slot each board is in and lets threads wait for that to change. The slots named
 * by the user are read and checked first; SlotPresence then maps each list of boards it is given
 * to slots through SlotOf(). Its update() replaces the map and raises a count only on a real
 * difference, and wait_change() sleeps on that count.
 */
#include "cli/station_presence.h"

#include <algorithm>

#include "base/text_escape.h"
#include "cli/dut_ids.h"

CliResult<NamedSlot> ReadNamedSlot(std::string_view text) {
  // "A=x=y" gives the name "A" and the port "x=y". "=x" has its '=' at 0 and "A=" has nothing
  // after it, so both are refused.
  const auto equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size())
    return Failure{ExitCode::Usage, "--slot must read NAME=PORT, not " + std::string(text)};
  NamedSlot slot{std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
  // A slot's name is shown and scanned ("NAME:ID") as an id is: the same rules hold.
  if (const auto problem = DutIdProblem(slot.name))
    return Failure{ExitCode::Usage, "--slot " + std::string(text) + ": the name " + *problem};
  return slot;
}

CliResult<> CheckNamedSlots(const std::vector<NamedSlot>& named) {
  // A port is the user's text, shown as it is only where no byte of it steers the terminal.
  const auto port = [](const NamedSlot& slot) { return TerminalText(slot.port); };
  for (std::size_t i = 0; i < named.size(); ++i) {
    // Each slot is compared with those before it, so j is the earlier of the pair in the messages.
    // The same NAME=PORT given twice is reported as a repeated name, since that test comes first.
    for (std::size_t j = 0; j < i; ++j) {
      if (named[i].name == named[j].name) {
        return Failure{ExitCode::Usage, "--slot names two slots " + named[i].name + " (at " +
                                            port(named[j]) + " and " + port(named[i]) +
                                            "); give each its own name"};
      }
      if (named[i].port == named[j].port) {
        return Failure{ExitCode::Usage, "--slot gives the port " + port(named[i]) + " two names, " +
                                            named[j].name + " and " + named[i].name +
                                            "; a port is one slot"};
      }
    }
  }
  return {};
}

std::string SlotOf(const PresentBoard& board, const std::vector<NamedSlot>& named) {
  if (!board.port.empty()) {
    const auto found =
        std::ranges::find_if(named, [&](const NamedSlot& slot) { return slot.port == board.port; });
    return found != named.end() ? found->name : board.port;
  }
  return board.serial.empty() ? board.path : board.serial;
}

std::vector<std::string> SlotPresence::update(const std::vector<PresentBoard>& boards) {
  std::map<std::string, PresentBoard> now;
  std::vector<std::string> added;
  // emplace() keeps the first board when two fall into one slot; the later one is dropped.
  for (const PresentBoard& board : boards)
    now.emplace(SlotOf(board, named_), board);
  {
    const std::lock_guard guard(mutex_);
    for (const auto& [slot, board] : now) {
      // Slots are never removed from known_, so a board that leaves and comes back does not make
      // its slot new again.
      if (std::ranges::find(known_, slot) == known_.end()) {
        known_.push_back(slot);
        added.push_back(slot);
      }
    }
    // Only the slot, path and serial count as a change; a board that differs in nothing else
    // leaves the stored copy and the count as they were.
    const auto same = [](const auto& a, const auto& b) {
      return a.first == b.first && a.second.path == b.second.path &&
             a.second.serial == b.second.serial;
    };
    if (!std::ranges::equal(now, boards_, same)) {
      boards_ = std::move(now);
      ++changes_;
    }
  }
  // Sent even when nothing changed: the waiters' predicate puts them back to sleep.
  changed_.notify_all();
  return added;
}

std::optional<PresentBoard> SlotPresence::board(const std::string& slot) const {
  const std::lock_guard guard(mutex_);
  const auto found = boards_.find(slot);
  if (found == boards_.end())
    return std::nullopt;
  return found->second;
}

std::uint64_t SlotPresence::wait_change(std::uint64_t seen,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Comparing with the caller's count catches a change made before the wait began: with seen 4 and
  // the count already 5, it returns 5 at once. On a timeout the count returned still equals seen.
  changed_.wait_for(lock, timeout, [&] { return changes_ != seen; });
  return changes_;
}

std::uint64_t SlotPresence::changes() const {
  const std::lock_guard guard(mutex_);
  return changes_;
}
