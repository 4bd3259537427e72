// The little that the store needs of a database connection, so that one store serves both
// backends: run a script, run a statement with parameters and walk its rows, and transactions.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

enum class SqlDialect { SQLite, PostgreSQL };

// Why a statement failed, as far as the store's messages care.
enum class SqlFailure {
  None,
  Busy,          // locked by another session longer than we wait
  TimedOut,      // the server ended a statement that ran past its time limit
  Full,          // no room left on the disk
  ReadOnly,      // the file, folder or role may not be written
  Gone,          // the server cannot be reached or the connection broke
  NotADatabase,  // the file is not a database of this kind
  LoginRefused,  // the server refused the user, the password or its absence
  Missing,       // the database (or file) to read does not exist
  Malformed,     // the location's options cannot be used (a service not defined, say)
  Refused,       // the record's own data is refused for good: sending it again cannot help
  Duplicate,     // a record with this uid is there already (another forwarder sent it first)
  Other,
};

struct SqlStatus {
  SqlFailure failure = SqlFailure::None;
  std::string message;  // the database's own words

  bool ok() const { return failure == SqlFailure::None; }
};

// A statement parameter: NULL, an integer or text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;

// One result row; columns from 0.
class SqlRow {
 public:
  virtual bool is_null(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual std::string text(int column) const = 0;

 protected:
  ~SqlRow() = default;
};

class SqlConnection {
 public:
  using RowHandler = std::function<void(const SqlRow&)>;

  virtual ~SqlConnection() = default;
  virtual SqlDialect dialect() const = 0;
  // Runs statements separated by semicolons, without parameters or rows.
  virtual SqlStatus exec(std::string_view script) = 0;
  // Runs one statement, parameters $1, $2, ... in order, handing each row to on_row.
  virtual SqlStatus query(std::string_view sql, std::span<const SqlValue> params,
                          const RowHandler& on_row) = 0;
  // A transaction that will write: it holds the store's write lock from its start, so that two
  // writers queue instead of failing halfway.
  virtual SqlStatus begin_write() = 0;
  // A transaction that only reads, seeing one state of the store throughout.
  virtual SqlStatus begin_read() = 0;
  SqlStatus commit() { return exec("COMMIT"); }
  SqlStatus rollback() { return exec("ROLLBACK"); }
};

// Rolls back the transaction it was given unless it was committed.
class SqlTransaction {
 public:
  explicit SqlTransaction(SqlConnection& db) : db_(&db) {}
  ~SqlTransaction() {
    if (db_ != nullptr)
      (void)db_->rollback();
  }
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

  // A commit that fails is rolled back, so the connection is left outside any transaction.
  SqlStatus commit() {
    SqlConnection* db = std::exchange(db_, nullptr);
    SqlStatus status = db->commit();
    if (!status.ok())
      (void)db->rollback();
    return status;
  }

 private:
  SqlConnection* db_;
};
