// The units' ids that a barcode scanner types at a station: a line and Enter. A plain line is
// the id of the next board to arrive (or of the board that waits longest for one); "SLOT:ID"
// gives the id to that slot's board.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "cli/cli_result.h"

// One scanned line, read.
struct ScannedId {
  std::string slot;  // empty: for whichever board takes the next id
  std::string id;

  bool operator==(const ScannedId&) const = default;
};

// Reads a line: "SLOT:ID" when it starts with a known slot's name and a colon (the longest such
// name: slots named by their port hold colons themselves), else a plain id. A usage failure
// when the id is no id (DutIdProblem); blanks around the line are the scanner's, not the id's.
CliResult<ScannedId> ReadScannedLine(std::string_view line, const std::set<std::string>& slots);

// The ids scanned and not yet taken, handed to the slots that ask for one. Safe from every
// slot's thread and the reader's.
class ScannedIds {
 public:
  void add(ScannedId id);
  // The slot's id: one scanned for it, else the oldest plain one when no slot has waited longer
  // for it; nothing after `timeout`. A slot that asks is counted as waiting until withdraw().
  std::optional<std::string> take(const std::string& slot, std::chrono::milliseconds timeout);
  // The slot no longer waits (its board went, or it took its id).
  void withdraw(const std::string& slot);
  // Ids waiting: for anyone, and for each slot.
  std::size_t pending() const;

 private:
  bool first_waiting(const std::string& slot) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> plain_;
  std::map<std::string, std::deque<std::string>> by_slot_;
  std::deque<std::string> waiting_;  // slots, in the order they began to wait
};
