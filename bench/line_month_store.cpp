// Writes a line's month (line_month.h: 100,000 runs, 2.3 million steps) into a new SQLite store,
// for the dashboard's figures: line_month_store FILE.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/line_month.h"
#include "history/history_store.h"
#include "history/sqlite_db.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::filesystem::exists(argv[1])) {
    std::fprintf(stderr, "usage: line_month_store FILE (a file that does not exist yet)\n");
    return 2;
  }
  // The store's schema first, as the programs make it; then the rows, straight in SQL.
  if (auto store = OpenHistoryStore(argv[1]); !store) {
    std::fprintf(stderr, "%s\n", store.error().message.c_str());
    return 1;
  }
  SqlStatus status;
  auto db = SqliteConnection::Open(argv[1], status);
  if (db)
    status = db->exec(std::string(kLineSqlite) + std::string(kLineFindings));
  if (!status.ok()) {
    std::fprintf(stderr, "the store could not be filled: %s\n", status.message.c_str());
    return 1;
  }
  return 0;
}
