#include "pg_connection.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// libpq's messages run over lines, with a hint indented on the next; ours are one line.
std::string Trimmed(const char* message) {
  std::string text;
  for (const char* c = message != nullptr ? message : ""; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\t') {
      if (!text.empty() && text.back() != ' ')
        text += ' ';
    } else {
      text += *c;
    }
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

SqlFailure FailureOf(std::string_view sqlstate) {
  if (sqlstate.starts_with("08") || sqlstate.starts_with("57P"))
    return SqlFailure::Gone;
  if (sqlstate == "53100")
    return SqlFailure::Full;
  if (sqlstate == "40001" || sqlstate == "40P01" || sqlstate == "55P03")
    return SqlFailure::Busy;
  if (sqlstate == "25006" || sqlstate == "42501")
    return SqlFailure::ReadOnly;
  return SqlFailure::Other;
}

void IgnoreNotice(void*, const char*) {}

class PgRow final : public SqlRow {
 public:
  PgRow(const PGresult* result, int row) : result_(result), row_(row) {}
  bool is_null(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  std::int64_t integer(int column) const override {
    const char* text = PQgetvalue(result_, row_, column);
    std::int64_t value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
  }
  std::string text(int column) const override {
    return std::string(PQgetvalue(result_, row_, column),
                       static_cast<std::size_t>(PQgetlength(result_, row_, column)));
  }

 private:
  const PGresult* result_;
  int row_;
};

bool Succeeded(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace

std::unique_ptr<PgConnection> PgConnection::Connect(const std::string& uri, SqlStatus& status,
                                                    std::string& where) {
  const std::string timeout = std::to_string(kConnectTimeout.count());
  // Later keywords win: what the URI itself says overrides these defaults.
  constexpr std::array kKeywords{"connect_timeout", "application_name", "dbname",
                                 static_cast<const char*>(nullptr)};
  const std::array values{timeout.c_str(), "tv7r45", uri.c_str(),
                          static_cast<const char*>(nullptr)};
  auto connection = std::make_unique<PgConnection>(
      PgHandle(PQconnectdbParams(kKeywords.data(), values.data(), 1)));
  if (!connection->conn_) {
    status = {SqlFailure::Other, "out of memory"};
    return nullptr;
  }
  where = connection->where();
  if (PQstatus(connection->conn_.get()) != CONNECTION_OK) {
    status = {SqlFailure::Gone, Trimmed(PQerrorMessage(connection->conn_.get()))};
    return nullptr;
  }
  PQsetNoticeProcessor(connection->conn_.get(), IgnoreNotice, nullptr);
  status = {};
  return connection;
}

std::optional<std::string> PgConnection::Identity(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr)
    return std::nullopt;
  const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> owned(options, PQconninfoFree);
  const auto value = [&](std::string_view keyword) -> std::string {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (keyword == option->keyword && option->val != nullptr)
        return option->val;
    }
    return {};
  };
  std::string host = value("host");
  if (host.empty())
    host = value("hostaddr");
  // Options such as a search path choose other tables in the same database.
  const std::string search = value("options");
  return "postgresql://" + value("user") + "@" + host + ":" + value("port") + "/" +
         value("dbname") + (search.empty() ? "" : "?options=" + search);
}

std::string PgConnection::where() const {
  PGconn* conn = conn_.get();
  const char* host = PQhost(conn);
  const char* port = PQport(conn);
  const char* db = PQdb(conn);
  const char* user = PQuser(conn);
  std::string text = "PostgreSQL database \"";
  text += db != nullptr ? db : "";
  text += "\" on ";
  text += host != nullptr && *host != '\0' ? host : "localhost";
  if (port != nullptr && *port != '\0') {
    text += ':';
    text += port;
  }
  if (user != nullptr && *user != '\0') {
    text += " as ";
    text += user;
  }
  return text;
}

SqlStatus PgConnection::failed(const PGresult* result) const {
  const char* sqlstate = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  SqlStatus status;
  status.message = Trimmed(result != nullptr ? PQresultErrorMessage(result) : "");
  if (status.message.empty())
    status.message = Trimmed(PQerrorMessage(conn_.get()));
  if (PQstatus(conn_.get()) == CONNECTION_BAD)
    status.failure = SqlFailure::Gone;
  else
    status.failure = sqlstate != nullptr ? FailureOf(sqlstate) : SqlFailure::Other;
  return status;
}

SqlStatus PgConnection::exec(std::string_view script) {
  const std::string text(script);
  if (PQsendQuery(conn_.get(), text.c_str()) == 0)
    return failed(nullptr);
  SqlStatus status;
  const PgResult result = await_result(status);
  if (!status.ok())
    return status;
  return Succeeded(result.get()) ? SqlStatus{} : failed(result.get());
}

SqlStatus PgConnection::query(std::string_view sql, std::span<const SqlValue> params,
                              const RowHandler& on_row) {
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (const auto* number = std::get_if<std::int64_t>(&params[i]))
      texts[i] = std::to_string(*number);
    else if (const auto* text = std::get_if<std::string>(&params[i]))
      texts[i] = *text;
    else
      continue;
    values[i] = texts[i].c_str();
  }
  const std::string text(sql);
  if (PQsendQueryParams(conn_.get(), text.c_str(), static_cast<int>(params.size()), nullptr,
                        values.data(), nullptr, nullptr, 0) == 0)
    return failed(nullptr);
  SqlStatus status;
  const PgResult result = await_result(status);
  if (!status.ok())
    return status;
  if (!Succeeded(result.get()))
    return failed(result.get());
  if (on_row) {
    const int rows = PQntuples(result.get());
    for (int row = 0; row < rows; ++row)
      on_row(PgRow(result.get(), row));
  }
  return {};
}

PgResult PgConnection::await_result(SqlStatus& status) {
  PGconn* conn = conn_.get();
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  while (PQisBusy(conn) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd socket{PQsocket(conn), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&socket, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0) {
      // The server holds the connection but says nothing: the connection is given up, and the
      // next transaction opens a new one.
      stalled_ = true;
      status = {SqlFailure::Gone,
                "the server did not answer within " + std::to_string(kReplyTimeout.count()) + " s"};
      return nullptr;
    }
    if (ready < 0 || PQconsumeInput(conn) == 0)
      break;  // the connection broke: PQgetResult says so
  }
  // A script gives a result for each statement: the first failure, else the last.
  PgResult kept;
  while (PGresult* next = PQgetResult(conn)) {
    PgResult result(next);
    if (!kept || Succeeded(kept.get()))
      kept = std::move(result);
  }
  status = {};
  return kept;
}

SqlStatus PgConnection::begin(const char* statement) {
  if (stalled_) {
    stalled_ = false;
    PQreset(conn_.get());
  }
  SqlStatus status = exec(statement);
  if (status.failure == SqlFailure::Gone && PQstatus(conn_.get()) == CONNECTION_BAD) {
    PQreset(conn_.get());
    if (PQstatus(conn_.get()) == CONNECTION_OK)
      status = exec(statement);
  }
  return status;
}
