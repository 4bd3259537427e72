#include "cli/station_ids.h"

#include <algorithm>

#include "base/text_checks.h"
#include "cli/dut_ids.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr char kSlotSeparator = ':';

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

Failure Refused(const std::string& why) {
  return Failure{ExitCode::Usage, why};
}

// "CLEAR" or "CLEAR ID"; nothing for a line that is no clear command.
std::optional<ScannedId> ReadClear(std::string_view text) {
  if (!text.starts_with(kClearScanWord))
    return std::nullopt;
  const std::string_view rest = text.substr(kClearScanWord.size());
  if (!rest.empty() && kBlanks.find(rest.front()) == std::string_view::npos)
    return std::nullopt;  // an id that begins with the word
  return ScannedId{{}, std::string(Trimmed(rest)), ScanKind::Clear};
}

std::string SlotList(const std::set<std::string>& slots) {
  std::string list;
  for (const std::string& slot : slots)
    list += (list.empty() ? "" : ", ") + slot;
  return list.empty() ? "none yet" : list;
}

}  // namespace

CliResult<ScannedId> ReadScannedLine(std::string_view line, const std::set<std::string>& slots) {
  const std::string_view text = Trimmed(line);
  // The bytes are judged whole first, so that no message repeats one that steers a terminal.
  if (const auto problem = TextProblem(text, kScanLineMaxBytes))
    return Refused(*problem);
  if (const auto problem = BidiControlProblem(text))
    return Refused(*problem);
  if (auto clear = ReadClear(text)) {
    if (!clear->id.empty()) {
      if (const auto problem = DutIdProblem(clear->id))
        return Refused(*problem);
    }
    return *clear;
  }
  ScannedId scanned;
  for (const std::string& slot : slots) {
    const bool prefixed =
        text.size() > slot.size() && text.starts_with(slot) && text[slot.size()] == kSlotSeparator;
    if (prefixed && slot.size() > scanned.slot.size())
      scanned.slot = slot;
  }
  if (scanned.slot.empty()) {
    // A slot's name the station does not know: the line must not become an id that holds it.
    if (const auto colon = text.find(kSlotSeparator); colon != std::string_view::npos) {
      return Refused("no slot " + std::string(text.substr(0, colon)) +
                     " (the slots: " + SlotList(slots) + ")");
    }
    scanned.id = std::string(text);
  } else {
    scanned.id = std::string(text.substr(scanned.slot.size() + 1));
  }
  if (const auto problem = DutIdProblem(scanned.id))
    return Refused(*problem);
  return scanned;
}

std::string WaitingIdText(const ScannedId& id) {
  return id.slot.empty() ? id.id : id.slot + kSlotSeparator + id.id;
}

std::optional<std::string> ScannedIds::held(const std::string& id) const {
  for (const Waiting& waiting : ids_) {
    if (waiting.id.id == id)
      return id + " already waits for a board";
  }
  for (const auto& [slot, taken] : taken_) {
    if (taken == id)
      return id + " is already on the board in slot " + slot;
  }
  return std::nullopt;
}

CliResult<> ScannedIds::add(ScannedId id, Clock::time_point now) {
  {
    const std::lock_guard guard(mutex_);
    if (const auto where = held(id.id))
      return Refused(*where);
    ids_.push_back({std::move(id), now});
  }
  changed_.notify_all();
  return {};
}

bool ScannedIds::first_waiting(const std::string& slot) const {
  // Slots that wait for an id of their own do not hold up the plain ones.
  for (const std::string& waiting : waiting_slots_) {
    if (waiting == slot)
      return true;
    const bool own =
        std::ranges::any_of(ids_, [&](const Waiting& w) { return w.id.slot == waiting; });
    if (!own)
      return false;
  }
  return true;
}

std::optional<std::string> ScannedIds::take(const std::string& slot,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (std::ranges::find(waiting_slots_, slot) == waiting_slots_.end())
    waiting_slots_.push_back(slot);
  std::optional<std::string> taken;
  changed_.wait_for(lock, timeout, [&] {
    auto found = std::ranges::find_if(ids_, [&](const Waiting& w) { return w.id.slot == slot; });
    if (found == ids_.end() && first_waiting(slot))
      found = std::ranges::find_if(ids_, [](const Waiting& w) { return w.id.slot.empty(); });
    if (found == ids_.end())
      return false;
    taken = std::move(found->id.id);
    ids_.erase(found);
    return true;
  });
  if (taken) {
    std::erase(waiting_slots_, slot);
    taken_[slot] = *taken;
  }
  lock.unlock();
  // A slot behind this one may now be first.
  if (taken)
    changed_.notify_all();
  return taken;
}

void ScannedIds::withdraw(const std::string& slot) {
  {
    const std::lock_guard guard(mutex_);
    std::erase(waiting_slots_, slot);
  }
  changed_.notify_all();
}

void ScannedIds::release(const std::string& slot) {
  const std::lock_guard guard(mutex_);
  taken_.erase(slot);
}

std::vector<ScannedId> ScannedIds::clear(const ScannedId& scan) {
  std::vector<ScannedId> dropped;
  const std::lock_guard guard(mutex_);
  std::erase_if(ids_, [&](Waiting& waiting) {
    if (!scan.id.empty() && waiting.id.id != scan.id)
      return false;
    dropped.push_back(std::move(waiting.id));
    return true;
  });
  return dropped;
}

std::vector<ScannedId> ScannedIds::expire(Clock::time_point now) {
  std::vector<ScannedId> dropped;
  const std::lock_guard guard(mutex_);
  std::erase_if(ids_, [&](Waiting& waiting) {
    if (now - waiting.scanned < expiry_)
      return false;
    dropped.push_back(std::move(waiting.id));
    return true;
  });
  return dropped;
}

std::size_t ScannedIds::pending() const {
  const std::lock_guard guard(mutex_);
  return ids_.size();
}

std::vector<ScannedId> ScannedIds::waiting() const {
  const std::lock_guard guard(mutex_);
  std::vector<ScannedId> list;
  for (const Waiting& waiting : ids_)
    list.push_back(waiting.id);
  return list;
}
