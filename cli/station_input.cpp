#include <atomic>
#include <utility>

#include "base/utf8_text.h"
#include "cli/station_ids.h"
#include "cli/station_terminal.h"

namespace {

constexpr char kBackspace = '\b';
constexpr char kDelete = '\x7f';

// Set where only a lock-free atomic may be touched: in a signal handler.
std::atomic<bool> resize_requested{false};
std::atomic<bool> reopen_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool TakeResizeRequest() {
  return resize_requested.exchange(false);
}

bool TakeReopenRequest() {
  return reopen_requested.exchange(false);
}

void RequestResize() {
  resize_requested.store(true);
}

void RequestReopen() {
  reopen_requested.store(true);
}

std::optional<TypedLine> TypeInto(TypedLine& line, char typed) {
  if (typed == '\r' || typed == '\n') {
    if (line.text.empty() && !line.too_long)
      return std::nullopt;
    return std::exchange(line, {});
  }
  if (line.too_long)
    return std::nullopt;  // refused whole at its end: nothing more is kept
  if (typed == kBackspace || typed == kDelete) {
    // A UTF-8 character goes whole.
    while (!line.text.empty() && IsUtf8Continuation(line.text.back()))
      line.text.pop_back();
    if (!line.text.empty())
      line.text.pop_back();
    return std::nullopt;
  }
  if (line.text.size() >= kScanLineMaxBytes) {
    line.too_long = true;
    line.text.clear();
    return std::nullopt;
  }
  line.text += typed;
  return std::nullopt;
}
