#include "history/pg_connection.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/text_escape.h"
#include "history/history_platform.h"
#include "history/store_location.h"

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
  // A server's words reach terminals and the window: nothing in them may act as a control.
  return TerminalText(text);
}

// The unique keys that make a record's uid its own: a second copy of a record breaks one of them.
constexpr std::array<std::string_view, 2> kUidKeys{"runs_by_uid", "flashes_by_uid"};
// A row-level security policy refuses a row for what it holds (a station's login adding a record
// in another station's name): the server gives it the code of a missing right (42501), and only
// its words, in the server's English, tell the two apart. Said in another language it stays a
// missing right, which keeps the record waiting.
constexpr std::string_view kRowSecurityRefusal = "violates row-level security policy";

// A record's own data that the server refuses for good, by SQLSTATE: class 22 (a value it cannot
// take: bytes that are not UTF-8, a number out of range), class 23 (a rule of the schema the
// record breaks, but for the uid's key: that one says the record is there already) and 54000 (a
// value too long for its index). Class 42 is left out on purpose: a missing table or grant is the
// same for every record, and must stop forwarding rather than set the whole spool aside.
bool RefusesForGood(std::string_view sqlstate) {
  return sqlstate.starts_with("22") || sqlstate.starts_with("23") || sqlstate == "54000";
}

SqlFailure FailureOf(std::string_view sqlstate) {
  if (RefusesForGood(sqlstate))
    return SqlFailure::Refused;
  if (sqlstate.starts_with("08") || sqlstate.starts_with("57P"))
    return SqlFailure::Gone;
  if (sqlstate == "53100")
    return SqlFailure::Full;
  if (sqlstate == "40001" || sqlstate == "40P01" || sqlstate == "55P03")
    return SqlFailure::Busy;
  if (sqlstate == "57014")
    return SqlFailure::TimedOut;
  if (sqlstate == "25006" || sqlstate == "42501")
    return SqlFailure::ReadOnly;
  return SqlFailure::Other;
}

void IgnoreNotice(void*, const char*) {}

// The first line of a libpq message: the rest is the server's detail and where in its code the
// error rose.
std::string FirstLine(const char* message) {
  std::string_view text = message != nullptr ? message : "";
  return Trimmed(std::string(text.substr(0, text.find('\n'))).c_str());
}

// The SQLSTATE in a verbose message, "FATAL:  3D000: database ...": five digits or capitals
// after a severity's colon and two spaces, whatever language the severity is in.
std::string SqlStateOf(std::string_view message) {
  constexpr std::string_view kBefore = ":  ";
  constexpr std::size_t kLength = 5;
  for (std::size_t at = message.find(kBefore); at != std::string_view::npos;
       at = message.find(kBefore, at + 1)) {
    const std::string_view code = message.substr(at + kBefore.size(), kLength);
    const bool coded = code.size() == kLength && std::ranges::all_of(code, [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                       });
    if (coded && message.substr(at + kBefore.size() + kLength).starts_with(':'))
      return std::string(code);
  }
  return {};
}

// What the server's refusal of a connection means for the operator, by its SQLSTATE.
struct ConnectRefusal {
  std::string_view sqlstate;
  SqlFailure failure;
};
constexpr std::array<ConnectRefusal, 3> kConnectRefusals{{
    {"28P01", SqlFailure::LoginRefused},  // wrong password (also an unknown role, with a password)
    {"28000", SqlFailure::LoginRefused},  // unknown role, or no line of the server's rules admits
    {"3D000", SqlFailure::Missing},       // no such database
}};

// Why a connection was not made. The one place that reads it: libpq gives no SQLSTATE API for a
// connection, so its structure decides first (options it could not read, a password it lacked),
// then the server's SQLSTATE; without one, a server never reached is gone and anything else is a
// failure of no known kind.
SqlFailure ConnectFailureOf(PGconn* conn, bool reached_server) {
  if (PQdb(conn) == nullptr)
    return SqlFailure::Malformed;  // the options themselves (a service not defined, say)
  if (PQconnectionNeedsPassword(conn) != 0)
    return SqlFailure::LoginRefused;
  const std::string sqlstate = SqlStateOf(PQerrorMessage(conn));
  for (const ConnectRefusal& refusal : kConnectRefusals) {
    if (sqlstate == refusal.sqlstate)
      return refusal.failure;
  }
  if (sqlstate.empty())
    return reached_server ? SqlFailure::Other : SqlFailure::Gone;
  return FailureOf(sqlstate);
}

// libpq's reason, when it quotes none of the location's passwords nor the one it used; else
// nothing.
std::string ShowableReason(PGconn* conn, const std::string& uri) {
  std::vector<std::string> secrets = LocationSecrets(uri);
  if (const char* used = PQpass(conn); used != nullptr && *used != '\0')
    secrets.emplace_back(used);
  std::string reason = FirstLine(PQerrorMessage(conn));
  return HoldsSecret(reason, secrets) ? std::string{} : reason;
}

using ConnInfo = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// The options libpq reads in a location; null when it cannot read them. Its message quotes the
// location, password and all: never shown.
ConnInfo ParsedOptions(const std::string& uri) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  PQfreemem(error);
  return ConnInfo(options, PQconninfoFree);
}

// The value of one option libpq read; empty when unset.
std::string OptionValue(const PQconninfoOption* options, std::string_view keyword) {
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (keyword == option->keyword && option->val != nullptr)
      return option->val;
  }
  return {};
}

// The sslmode words that allow no connection without TLS.
constexpr std::array<std::string_view, 3> kTlsOnlyModes{"require", "verify-ca", "verify-full"};

// Whether libpq takes for a password what this program masks as one. Where it does not (a
// password typed with an unescaped "/" that libpq reads as part of the database's name), libpq's
// names and words may quote part of it, and only the masked location may be shown.
bool ReadsPasswordsAlike(const std::string& uri) {
  const std::vector<std::string> secrets = LocationSecrets(uri);
  if (secrets.empty())
    return true;
  const ConnInfo owned = ParsedOptions(uri);
  if (!owned)
    return false;
  const PQconninfoOption* options = owned.get();
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    const std::string_view keyword = option->keyword;
    if ((keyword == "password" || keyword == "sslpassword") && option->val != nullptr &&
        std::ranges::find(secrets, option->val) != secrets.end())
      return true;
  }
  return false;
}

struct ConnectAttempt {
  bool reached_server = false;  // a connection to a server was made, whatever followed
  bool timed_out = false;
  std::chrono::seconds limit{0};  // 0: none
};

// The connection's connect_timeout, as libpq reads it: none at 0 or below, at least 2 s.
std::chrono::seconds ConnectTimeoutOf(PGconn* conn) {
  constexpr std::chrono::seconds kShortest{2};
  PQconninfoOption* options = PQconninfo(conn);
  if (options == nullptr)
    return PgConnection::kConnectTimeout;
  const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> owned(options, PQconninfoFree);
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string_view(option->keyword) != "connect_timeout" || option->val == nullptr)
      continue;
    const std::string_view text = option->val;
    int seconds = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), seconds).ec != std::errc{})
      return PgConnection::kConnectTimeout;
    if (seconds <= 0)
      return std::chrono::seconds{0};
    return std::max(std::chrono::seconds{seconds}, kShortest);
  }
  return PgConnection::kConnectTimeout;
}

bool HasReachedServer(ConnStatusType state) {
  return state != CONNECTION_STARTED && state != CONNECTION_NEEDED && state != CONNECTION_OK &&
         state != CONNECTION_BAD;
}

// Drives a connection started with PQconnectStartParams to its end, within its connect_timeout.
ConnectAttempt AwaitConnection(PGconn* conn) {
  ConnectAttempt attempt;
  attempt.limit = ConnectTimeoutOf(conn);
  const auto deadline = std::chrono::steady_clock::now() + attempt.limit;
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  for (;;) {
    const ConnStatusType state = PQstatus(conn);
    attempt.reached_server = attempt.reached_server || HasReachedServer(state);
    if (state == CONNECTION_OK || state == CONNECTION_BAD || polling == PGRES_POLLING_FAILED ||
        polling == PGRES_POLLING_OK)
      return attempt;
    int wait_ms = -1;
    if (attempt.limit.count() > 0) {
      wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
      if (wait_ms <= 0) {
        attempt.timed_out = true;
        return attempt;
      }
    }
    if (const int socket = PQsocket(conn); socket >= 0) {
      const SocketWait ready = WaitForSocket(
          socket, polling == PGRES_POLLING_READING ? SocketDirection::Read : SocketDirection::Write,
          wait_ms);
      if (ready == SocketWait::Interrupted)
        continue;
      if (ready == SocketWait::TimedOut) {
        attempt.timed_out = true;
        return attempt;
      }
    }
    polling = PQconnectPoll(conn);
  }
}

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
      PgHandle(PQconnectStartParams(kKeywords.data(), values.data(), 1)));
  PGconn* conn = connection->conn_.get();
  if (conn == nullptr) {
    status = {SqlFailure::Other, "out of memory"};
    return nullptr;
  }
  // The server's reason comes with its SQLSTATE, which no translation changes.
  PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
  const ConnectAttempt attempt = AwaitConnection(conn);
  const bool showable = ReadsPasswordsAlike(uri);
  where = PQdb(conn) != nullptr && showable ? connection->where() : std::string{};
  if (attempt.timed_out) {
    status = {SqlFailure::Gone, "no answer within " + std::to_string(attempt.limit.count()) + " s"};
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    status = {ConnectFailureOf(conn, attempt.reached_server),
              showable ? ShowableReason(conn, uri) : std::string{}};
    // A failure of no known kind still says what was tried.
    if (status.failure == SqlFailure::Other)
      status.message =
          status.message.empty() ? "cannot connect" : "cannot connect: " + status.message;
    return nullptr;
  }
  PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  status = connection->limit_statements();
  if (!status.ok())
    return nullptr;
  return connection;
}

bool PgConnection::IsReadable(const std::string& uri) {
  const ConnInfo owned = ParsedOptions(uri);
  if (!owned)
    return false;
  const PQconninfoOption* options = owned.get();
  constexpr int kHighestPort = 65535;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (std::string_view(option->keyword) != "port" || option->val == nullptr)
      continue;
    // One port for each host, separated by commas; an empty one means the default.
    std::string_view ports = option->val;
    for (;;) {
      const std::string_view port = ports.substr(0, ports.find(','));
      int number = 0;
      const auto [end, code] = std::from_chars(port.data(), port.data() + port.size(), number);
      if (!port.empty() && (code != std::errc{} || end != port.data() + port.size() || number < 1 ||
                            number > kHighestPort))
        return false;
      if (port.size() == ports.size())
        break;
      ports.remove_prefix(port.size() + 1);
    }
  }
  return true;
}

std::optional<std::string> PgConnection::Identity(const std::string& uri) {
  const ConnInfo owned = ParsedOptions(uri);
  if (!owned)
    return std::nullopt;
  const auto value = [&](std::string_view keyword) { return OptionValue(owned.get(), keyword); };
  std::string host = value("host");
  if (host.empty())
    host = value("hostaddr");
  // Options such as a search path choose other tables in the same database.
  const std::string search = value("options");
  return "postgresql://" + value("user") + "@" + host + ":" + value("port") + "/" +
         value("dbname") + (search.empty() ? "" : "?options=" + search);
}

std::optional<std::string> PgConnection::RequiredTls(const std::string& uri) {
  const ConnInfo owned = ParsedOptions(uri);
  std::string mode = owned ? OptionValue(owned.get(), "sslmode") : "";
  // As libpq does: the environment only where the location says nothing.
  if (const char* variable = std::getenv("PGSSLMODE"); mode.empty() && variable != nullptr)
    mode = variable;
  if (const char* variable = std::getenv("PGREQUIRESSL");
      mode.empty() && variable != nullptr && variable[0] == '1')
    mode = "require";
  if (std::ranges::find(kTlsOnlyModes, mode) == kTlsOnlyModes.end())
    return std::nullopt;
  return mode;
}

bool PgConnection::HasTls() {
  return PQsslAttribute(nullptr, "library") != nullptr;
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
  // Names from the location, percent escapes undone: shown, never acted on.
  return TerminalText(text);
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
  const char* key =
      result != nullptr ? PQresultErrorField(result, PG_DIAG_CONSTRAINT_NAME) : nullptr;
  if (sqlstate != nullptr && std::string_view(sqlstate) == "23505" && key != nullptr &&
      std::ranges::find(kUidKeys, std::string_view(key)) != kUidKeys.end())
    status.failure = SqlFailure::Duplicate;
  if (sqlstate != nullptr && std::string_view(sqlstate) == "42501" &&
      status.message.find(kRowSecurityRefusal) != std::string::npos)
    status.failure = SqlFailure::Refused;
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
    const SocketWait ready = left.count() > 0 ? WaitForSocket(PQsocket(conn), SocketDirection::Read,
                                                              static_cast<int>(left.count()))
                                              : SocketWait::TimedOut;
    if (ready == SocketWait::Interrupted)
      continue;
    if (ready == SocketWait::TimedOut) {
      // The server holds the connection but says nothing: the connection is given up, and the
      // next transaction opens a new one.
      stalled_ = true;
      status = {SqlFailure::Gone,
                "the server did not answer within " + std::to_string(kReplyTimeout.count()) + " s"};
      return nullptr;
    }
    if (ready == SocketWait::Failed || PQconsumeInput(conn) == 0)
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

SqlStatus PgConnection::limit_statements() {
  // A limit of 0 is none; a limit the session has already (the role's, the database's, the
  // location's options) is its owner's choice and stays.
  const std::string statement_ms = std::to_string(kStatementTimeout.count() * 1000);
  const std::string lock_ms = std::to_string(kLockTimeout.count() * 1000);
  const std::string sql =
      "SELECT set_config('statement_timeout', CASE current_setting('statement_timeout') WHEN '0' "
      "THEN '" +
      statement_ms +
      "' ELSE current_setting('statement_timeout') END, false), set_config('lock_timeout', CASE "
      "current_setting('lock_timeout') WHEN '0' THEN '" +
      lock_ms + "' ELSE current_setting('lock_timeout') END, false)";
  return exec(sql);
}

void PgConnection::reconnect() {
  PQreset(conn_.get());
  if (PQstatus(conn_.get()) == CONNECTION_OK)
    (void)limit_statements();
}

SqlStatus PgConnection::begin(const char* statement) {
  if (stalled_) {
    stalled_ = false;
    reconnect();
  }
  SqlStatus status = exec(statement);
  if (status.failure == SqlFailure::Gone && PQstatus(conn_.get()) == CONNECTION_BAD) {
    reconnect();
    if (PQstatus(conn_.get()) == CONNECTION_OK)
      status = exec(statement);
  }
  return status;
}
