// Which board is in which slot of a station. A slot is a fixture: named by the USB port its
// board is plugged in at (stable across replugs), by --slot NAME=PORT, or by the board's serial
// where the system tells no port.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/board_access.h"
#include "cli/cli_result.h"

// --slot NAME=PORT.
struct NamedSlot {
  std::string name;
  std::string port;

  bool operator==(const NamedSlot&) const = default;
};

// Reads one --slot value (split at the first '='; a port may hold one, a name not); a usage
// failure when either side is empty or the name is no text to show.
CliResult<NamedSlot> ReadNamedSlot(std::string_view text);

// The slots named on the command line, checked together: a usage failure when two have one
// name (the second would never be shown) or one port (its board would be only one slot's).
CliResult<> CheckNamedSlots(const std::vector<NamedSlot>& named);

// The slot a board is in: the named slot of its port, else its port, else its serial, else its
// path.
std::string SlotOf(const PresentBoard& board, const std::vector<NamedSlot>& named);

class SlotPresence {
 public:
  explicit SlotPresence(std::vector<NamedSlot> named) : named_(std::move(named)) {}

  // Takes the boards present now; returns the slots never seen before, by name.
  std::vector<std::string> update(const std::vector<PresentBoard>& boards);
  // The board in the slot now, if any.
  std::optional<PresentBoard> board(const std::string& slot) const;
  // Waits until the slots' boards change after `seen` (a count that update() raises), at most
  // `timeout`; returns the count now.
  std::uint64_t wait_change(std::uint64_t seen, std::chrono::milliseconds timeout) const;
  std::uint64_t changes() const;

 private:
  std::vector<NamedSlot> named_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, PresentBoard> boards_;
  std::vector<std::string> known_;
  std::uint64_t changes_ = 0;
};
