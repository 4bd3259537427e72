#include "cli/station_ids.h"

#include <algorithm>

#include "cli/dut_ids.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

CliResult<ScannedId> ReadScannedLine(std::string_view line, const std::set<std::string>& slots) {
  const std::string_view text = Trimmed(line);
  ScannedId scanned;
  for (const std::string& slot : slots) {
    const bool prefixed =
        text.size() > slot.size() && text.starts_with(slot) && text[slot.size()] == ':';
    if (prefixed && slot.size() > scanned.slot.size())
      scanned.slot = slot;
  }
  scanned.id = std::string(scanned.slot.empty() ? text : text.substr(scanned.slot.size() + 1));
  if (const auto problem = DutIdProblem(scanned.id))
    return Failure{ExitCode::Usage, "scanned id refused: " + *problem};
  return scanned;
}

void ScannedIds::add(ScannedId id) {
  {
    const std::lock_guard guard(mutex_);
    if (id.slot.empty())
      plain_.push_back(std::move(id.id));
    else
      by_slot_[id.slot].push_back(std::move(id.id));
  }
  changed_.notify_all();
}

bool ScannedIds::first_waiting(const std::string& slot) const {
  // Slots that wait for an id of their own do not hold up the plain ones.
  for (const std::string& waiting : waiting_) {
    if (waiting == slot)
      return true;
    const auto own = by_slot_.find(waiting);
    if (own == by_slot_.end() || own->second.empty())
      return false;
  }
  return true;
}

std::optional<std::string> ScannedIds::take(const std::string& slot,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (std::ranges::find(waiting_, slot) == waiting_.end())
    waiting_.push_back(slot);
  std::optional<std::string> taken;
  changed_.wait_for(lock, timeout, [&] {
    if (auto own = by_slot_.find(slot); own != by_slot_.end() && !own->second.empty()) {
      taken = std::move(own->second.front());
      own->second.pop_front();
    } else if (!plain_.empty() && first_waiting(slot)) {
      taken = std::move(plain_.front());
      plain_.pop_front();
    }
    return taken.has_value();
  });
  if (taken)
    std::erase(waiting_, slot);
  lock.unlock();
  // A slot behind this one may now be first.
  if (taken)
    changed_.notify_all();
  return taken;
}

void ScannedIds::withdraw(const std::string& slot) {
  {
    const std::lock_guard guard(mutex_);
    std::erase(waiting_, slot);
  }
  changed_.notify_all();
}

std::size_t ScannedIds::pending() const {
  const std::lock_guard guard(mutex_);
  std::size_t count = plain_.size();
  for (const auto& [slot, ids] : by_slot_)
    count += ids.size();
  return count;
}
