// The units' ids that a barcode scanner types at a station: a line and Enter. A plain line is
// the id of the next board to arrive (or of the board that waits longest for one); "SLOT:ID"
// gives the id to that slot's board; "CLEAR" drops the ids that wait, "CLEAR ID" one of them.
// An id is never on two boards at once: one that waits or is on a board in a slot is refused.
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
#include <vector>

#include "cli/cli_result.h"

// The scan word that drops waiting ids: alone, all of them; followed by a blank and an id, that
// one.
inline constexpr std::string_view kClearScanWord = "CLEAR";
// The longest line a scanner may type, in bytes: a slot's name, a colon and an id, with room
// for blanks; a longer one is refused whole.
inline constexpr std::size_t kScanLineMaxBytes = 256;
// How long a scanned id waits for a board before it is dropped, by default.
inline constexpr std::chrono::seconds kDefaultScanExpiry{120};

// What a scanned line asks for.
enum class ScanKind {
  Id,     // an id for a board
  Clear,  // drop waiting ids (id: the one; empty: all)
};

// One scanned line, read.
struct ScannedId {
  std::string slot;  // empty: for whichever board takes the next id
  std::string id;
  ScanKind kind = ScanKind::Id;

  bool operator==(const ScannedId&) const = default;
};

// Reads a line: the clear word; "SLOT:ID" when it starts with a known slot's name and a colon
// (the longest such name: slots named by their port hold colons themselves); else a plain id.
// A usage failure, saying why, when the id is no id (DutIdProblem: control and reordering
// characters are refused, never stripped) or the line names a slot that is not there (a colon
// without a known slot before it). Blanks around the line are the scanner's, not the id's.
CliResult<ScannedId> ReadScannedLine(std::string_view line, const std::set<std::string>& slots);

// An id that waits for a board, as the screen shows it: "UNIT-1", or "A:UNIT-2" for slot A's.
std::string WaitingIdText(const ScannedId& id);

// The ids scanned and not yet taken, handed to the slots that ask for one, and the ids taken by
// boards still in their slots. Safe from every slot's thread and the reader's.
class ScannedIds {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ScannedIds(std::chrono::milliseconds expiry = kDefaultScanExpiry) : expiry_(expiry) {}

  // Takes an id to wait for a board; a usage failure, with the id left out, when it already
  // waits or is on a board in a slot.
  CliResult<> add(ScannedId id, Clock::time_point now = Clock::now());
  // The slot's id: one scanned for it, else the oldest plain one when no slot has waited longer
  // for it; nothing after `timeout`. A slot that asks is counted as waiting until withdraw().
  // The id taken stays the slot's until release().
  std::optional<std::string> take(const std::string& slot, std::chrono::milliseconds timeout);
  // The slot no longer waits (its board went, or it took its id).
  void withdraw(const std::string& slot);
  // The slot's board went: its id may be scanned again (a retest).
  void release(const std::string& slot);
  // Drops the waiting ids the scan names (kind Clear): the one, or all; returns those dropped.
  std::vector<ScannedId> clear(const ScannedId& scan);
  // Drops the ids that waited longer than the expiry by now; returns them.
  std::vector<ScannedId> expire(Clock::time_point now = Clock::now());
  // Ids waiting: for anyone, and for each slot.
  std::size_t pending() const;
  // The ids waiting, oldest first.
  std::vector<ScannedId> waiting() const;
  std::chrono::milliseconds expiry() const { return expiry_; }

 private:
  struct Waiting {
    ScannedId id;
    Clock::time_point scanned;
  };

  bool first_waiting(const std::string& slot) const;
  // Where the id is now, for the refusal; nothing when it is free. Called with mutex_ held.
  std::optional<std::string> held(const std::string& id) const;

  const std::chrono::milliseconds expiry_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> ids_;                   // in the order they were scanned
  std::map<std::string, std::string> taken_;  // slot -> the id on its board
  std::deque<std::string> waiting_slots_;     // slots, in the order they began to wait
};
