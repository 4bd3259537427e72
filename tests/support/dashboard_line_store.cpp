// Writes the dashboard's line (dashboard_line.h) into a new SQLite store, for the browser's
// suite: dashboard_line_store FILE.
#include <cstdio>

#include "history/history_store.h"
#include "tests/support/dashboard_line.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dashboard_line_store FILE\n");
    return 2;
  }
  auto store = OpenHistoryStore(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().message.c_str());
    return 1;
  }
  for (const SelfTestRun& run : DashboardLine()) {
    auto id = store.value()->record_run(run);
    if (!id) {
      std::fprintf(stderr, "%s\n", id.error().message.c_str());
      return 1;
    }
  }
  return 0;
}
