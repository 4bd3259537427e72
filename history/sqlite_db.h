// A thin owner of a SQLite connection and its prepared statements, and the store's connection on
// top of it.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>

#include "history/sql_connection.h"

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

class SqliteConnection final : public SqlConnection {
 public:
  // How long a writer waits for another process's transaction to end before it gives up.
  static constexpr std::chrono::milliseconds kBusyTimeout{10'000};

  // Opens (creating when missing) the file at path, waits up to kBusyTimeout on locks and
  // switches it to write-ahead logging. On failure the connection is closed and status says why.
  static std::unique_ptr<SqliteConnection> Open(const std::string& path, SqlStatus& status);
  // Opens the existing file at path only to read: nothing is made or switched. immutable: the
  // file is read as one that nothing changes (no locks, no log), for a WAL file in a folder where
  // this user can make no log of its own. On failure status says why.
  static std::unique_ptr<SqliteConnection> OpenToRead(const std::string& path, bool immutable,
                                                      SqlStatus& status);
  explicit SqliteConnection(SqliteHandle db) : db_(std::move(db)) {}

  SqlDialect dialect() const override { return SqlDialect::SQLite; }
  SqlStatus exec(std::string_view script) override;
  SqlStatus query(std::string_view sql, std::span<const SqlValue> params,
                  const RowHandler& on_row) override;
  SqlStatus begin_write() override { return exec("BEGIN IMMEDIATE"); }
  SqlStatus begin_read() override { return exec("BEGIN"); }

 private:
  SqlStatus failed(int code) const;
  // The statement for sql, prepared once and kept for the next call.
  sqlite3_stmt* prepared(std::string_view sql, int& code);

  SqliteHandle db_;
  std::unordered_map<std::string, SqliteStatement> statements_;
};
