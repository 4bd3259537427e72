// A thin owner of a libpq connection and its results, and the store's connection on top of it.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "history/sql_connection.h"

struct PgConnCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct PgResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgHandle = std::unique_ptr<PGconn, PgConnCloser>;
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

class PgConnection final : public SqlConnection {
 public:
  // How long connecting may take unless the URI says otherwise: a station must not hang on a
  // server that is gone.
  static constexpr std::chrono::seconds kConnectTimeout{10};
  // How long one statement may wait for the server's answer: a server that holds the connection
  // and never answers must not hold the station.
  static constexpr std::chrono::seconds kReplyTimeout{30};
  // The server's own limits on each statement of a session, where the role, the database or the
  // location sets none: a statement that runs long, or waits on a lock another session holds, is
  // ended by the server with its reason, well before kReplyTimeout gives the connection up.
  static constexpr std::chrono::seconds kStatementTimeout{25};
  static constexpr std::chrono::seconds kLockTimeout{10};

  // Connects with a libpq URI ("postgresql://..." or "postgres://...") or key=value text. On
  // failure status says why (a refused login, a missing database, a server not reached, ...; its
  // message never holds a password) and where names the server tried, or is empty when the
  // options could not be read.
  static std::unique_ptr<PgConnection> Connect(const std::string& uri, SqlStatus& status,
                                               std::string& where);
  // Whether libpq can read the location's options: its syntax, its keywords, its port numbers.
  // Nothing is looked up and no server is asked.
  static bool IsReadable(const std::string& uri);
  // What names the server's database for the spool: "postgresql://user@host:port/dbname" with
  // what the URI gives of these (never its password); nullopt when libpq cannot read the URI.
  static std::optional<std::string> Identity(const std::string& uri);
  // The TLS mode that connecting with the location insists on (sslmode require, verify-ca or
  // verify-full, written there or, when it names none, in PGSSLMODE or PGREQUIRESSL), or nullopt
  // when a plain connection may do.
  static std::optional<std::string> RequiredTls(const std::string& uri);
  // Whether this build's libpq can speak TLS at all (Windows' is built without it).
  static bool HasTls();
  explicit PgConnection(PgHandle conn) : conn_(std::move(conn)) {}

  SqlDialect dialect() const override { return SqlDialect::PostgreSQL; }
  SqlStatus exec(std::string_view script) override;
  SqlStatus query(std::string_view sql, std::span<const SqlValue> params,
                  const RowHandler& on_row) override;
  SqlStatus begin_write() override { return begin("BEGIN"); }
  SqlStatus begin_read() override {
    return begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }

  // The server, database and user, for messages (never the password).
  std::string where() const;

 private:
  // Starts a transaction. A connection found broken here (the server restarted since the last
  // call) is opened again once: nothing of the transaction has been sent yet.
  SqlStatus begin(const char* statement);
  // Sets kStatementTimeout and kLockTimeout where the session has no limits of its own; again
  // after every new connection, which starts with none.
  SqlStatus limit_statements();
  // PQreset, and the session's limits again.
  void reconnect();
  SqlStatus failed(const PGresult* result) const;
  // The result of the statement sent, waited for at most kReplyTimeout; null with status set
  // when the server did not answer in time.
  PgResult await_result(SqlStatus& status);

  PgHandle conn_;
  bool stalled_ = false;
};
