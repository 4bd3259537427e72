// The Windows build keeps no history: SQLite is not built for it and PostgreSQL's client is
// Linux-only here. Every way to a store says so, and the programs carry on without one.
#include "history_store.h"

namespace {

HistoryError NoHistory() {
  return {HistoryErrorKind::Unavailable,
          "this build keeps no history (the Windows build has no history store)"};
}

}  // namespace

std::string_view HistoryLocationHelp() {
  return "Not in this build: it keeps no history";
}

HistoryResult<std::string> DefaultHistoryPath() {
  return NoHistory();
}

HistoryResult<HistoryLocation> ParseHistoryLocation(std::string_view) {
  return NoHistory();
}

HistoryResult<std::unique_ptr<HistoryStore>> OpenHistoryStore(std::string_view) {
  return NoHistory();
}
