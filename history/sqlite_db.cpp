#include "history/sqlite_db.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "history/history_platform.h"

namespace {

// The columns whose unique key makes a record's uid its own, as SQLite names them when a second
// copy breaks it.
constexpr std::array<std::string_view, 2> kUidColumns{"runs.uid", "flashes.uid"};

SqlFailure FailureOf(int code, std::string_view message = {}) {
  switch (code & 0xff) {
    // A record's own data refused for good: a rule of the schema it breaks (but for the uid's key,
    // which says it is there already), a value too big or of a type the column cannot hold.
    case SQLITE_CONSTRAINT:
      if (code == SQLITE_CONSTRAINT_UNIQUE &&
          std::ranges::any_of(kUidColumns,
                              [&](std::string_view column) { return message.ends_with(column); }))
        return SqlFailure::Duplicate;
      return SqlFailure::Refused;
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
      return SqlFailure::Refused;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqlFailure::Busy;
    case SQLITE_FULL:
      return SqlFailure::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return SqlFailure::ReadOnly;
    case SQLITE_NOTADB:
      return SqlFailure::NotADatabase;
    default:
      return SqlFailure::Other;
  }
}

// A row of a statement that has just stepped to SQLITE_ROW.
class SqliteRow final : public SqlRow {
 public:
  explicit SqliteRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool is_null(int column) const override {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const override {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (chars == nullptr)
      return {};
    return std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_;
};

// path as a "file:" URI: only unreserved characters and "/" stay as they are.
std::string FileUri(const std::string& path) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0f];
    }
  }
  return uri;
}

// Leaves a kept statement ready for its next use however the call ends.
struct StatementReset {
  sqlite3_stmt* stmt;
  ~StatementReset() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// A handle opened with flags, extended codes on and the busy timeout set; null with the reason
// in status when SQLite cannot open it.
SqliteHandle OpenHandle(const std::string& name, int flags, SqlStatus& status) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  SqliteHandle db(raw);
  if (code != SQLITE_OK) {
    status = {FailureOf(code), raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code)};
    return nullptr;
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), static_cast<int>(SqliteConnection::kBusyTimeout.count()));
  status = {};
  return db;
}

}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& path,
                                                         SqlStatus& status) {
  SqliteHandle db = OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, status);
  if (!db)
    return nullptr;
  auto connection = std::make_unique<SqliteConnection>(std::move(db));
  // Readers never block the writer and the writer never blocks readers; writers take turns.
  status = connection->exec("PRAGMA journal_mode=WAL");
  if (!status.ok())
    return nullptr;
  return connection;
}

std::unique_ptr<SqliteConnection> SqliteConnection::OpenToRead(const std::string& path,
                                                               bool immutable, SqlStatus& status) {
  const std::string uri = FileUri(path) + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
  SqliteHandle db = OpenHandle(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, status);
  if (!db)
    return nullptr;
  return std::make_unique<SqliteConnection>(std::move(db));
}

SqlStatus SqliteConnection::failed(int code) const {
  const std::string message = sqlite3_errmsg(db_.get());
  SqlStatus status{FailureOf(code, message), message};
  // "unable to open database file" says nothing of why; the system's reason does. (For other
  // failures SQLite reads the system's error too late to be sure of it.)
  if (const int error = sqlite3_system_errno(db_.get());
      (code & 0xff) == SQLITE_CANTOPEN && error != 0) {
    const SystemError reason = DescribeSystemError(error);
    status.message += " (" + reason.text + ")";
    if (reason.fault == SystemFault::DiskFull)
      status.failure = SqlFailure::Full;
  }
  return status;
}

SqlStatus SqliteConnection::exec(std::string_view script) {
  const std::string text(script);
  const int code = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
  return code == SQLITE_OK ? SqlStatus{} : failed(code);
}

sqlite3_stmt* SqliteConnection::prepared(std::string_view sql, int& code) {
  std::string key(sql);
  if (auto it = statements_.find(key); it != statements_.end()) {
    code = SQLITE_OK;
    return it->second.get();
  }
  // The statements number their parameters as PostgreSQL does ($1); SQLite's own spelling of a
  // numbered parameter is ?1.
  std::string text = key;
  std::replace(text.begin(), text.end(), '$', '?');
  sqlite3_stmt* raw = nullptr;
  code = sqlite3_prepare_v3(db_.get(), text.data(), static_cast<int>(text.size()),
                            SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  SqliteStatement stmt(raw);
  if (code != SQLITE_OK)
    return nullptr;
  return statements_.emplace(std::move(key), std::move(stmt)).first->second.get();
}

SqlStatus SqliteConnection::query(std::string_view sql, std::span<const SqlValue> params,
                                  const RowHandler& on_row) {
  int code = SQLITE_OK;
  sqlite3_stmt* stmt = prepared(sql, code);
  if (stmt == nullptr)
    return failed(code);
  StatementReset reset{stmt};
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (const auto* number = std::get_if<std::int64_t>(&params[i]))
      code = sqlite3_bind_int64(stmt, index, *number);
    else if (const auto* text = std::get_if<std::string>(&params[i]))
      code = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()),
                               SQLITE_STATIC);
    else
      code = sqlite3_bind_null(stmt, index);
    if (code != SQLITE_OK)
      return failed(code);
  }
  const SqliteRow row(stmt);
  while ((code = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (on_row)
      on_row(row);
  }
  return code == SQLITE_DONE ? SqlStatus{} : failed(code);
}
