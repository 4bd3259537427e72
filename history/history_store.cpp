/*
 * Turns a location string into an open history store, or brings the schema behind it up to date.
 * The string is read into a HistoryLocation first; its backend and the access asked for then
 * choose the way: connect, check the schema, hand the connection to a SqlHistoryStore. The schema
 * step has to come before the store is built, so a store returned here stands on tables of the
 * version this program writes. Helpers pass failures up as HistoryError values, and the calls that
 * can fail do their work inside Guarded. The functions share no mutable state.
 */
#include "history/history_store.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "base/utf8_path.h"
#include "history/history_guard.h"
#include "history/history_platform.h"
#include "history/history_schema.h"
#include "history/pg_connection.h"
#include "history/sql_history_store.h"
#include "history/sqlite_db.h"
#include "history/store_location.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr std::string_view kSqliteScheme = "sqlite://";
constexpr std::array<std::string_view, 2> kPgSchemes{"postgresql://", "postgres://"};
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kDataFolder = "tv7r45";
constexpr std::string_view kDataFile = "history.sqlite";
constexpr std::string_view kPgReadOnlySession =
    "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY";
constexpr std::string_view kLocationForms =
    "use a file path, sqlite:///absolute/path or postgresql://server/database";

// Tells a scheme's name from the start of a file path that happens to contain "://". The ranges
// are written out in ASCII, so the answer does not depend on the locale; a slash or a space makes
// it false, and so does empty text.
bool IsScheme(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !other)
      return false;
  }
  return true;
}

HistoryError CannotOpen(const std::string& where, const std::string& why,
                        HistoryErrorKind kind = HistoryErrorKind::Unavailable) {
  return {kind, "the history store " + where + " cannot be opened: " + why};
}

// The error kind for a connection's failure.
HistoryErrorKind KindOf(SqlFailure failure) {
  // There is no default label, so a compiler that checks switches over enums can point out a new
  // SqlFailure nobody has placed here.
  switch (failure) {
    case SqlFailure::Gone:
      return HistoryErrorKind::Unreachable;
    case SqlFailure::LoginRefused:
      return HistoryErrorKind::LoginRefused;
    case SqlFailure::Missing:
      return HistoryErrorKind::Missing;
    case SqlFailure::Malformed:
      return HistoryErrorKind::BadLocation;
    case SqlFailure::NotADatabase:
      return HistoryErrorKind::NotAStore;
    // These share the general kind returned below the switch; the details reach the operator
    // through DescribeFailure's words instead.
    case SqlFailure::None:
    case SqlFailure::Busy:
    case SqlFailure::TimedOut:
    case SqlFailure::Full:
    case SqlFailure::ReadOnly:
    case SqlFailure::Refused:
    case SqlFailure::Duplicate:
    case SqlFailure::Other:
      break;
  }
  return HistoryErrorKind::Unavailable;
}

// A relative target is resolved against the current folder at the time of the call, so messages
// name the full path. When that fails, the target is used as it was given rather than reported as
// an error.
fs::path AbsolutePath(const std::string& target) {
  std::error_code error;
  fs::path path = fs::absolute(Utf8Path(target), error);
  return error ? Utf8Path(target) : path;
}

// The checks that SQLite would answer only with "unable to open database file".
std::optional<HistoryError> CheckSqlitePath(const fs::path& path, bool is_default) {
  std::error_code error;
  const fs::path folder = path.parent_path();
  // Only the default store's folder is made. Elsewhere a missing folder is an error, so a mistyped
  // path does not leave a new tree of folders behind.
  if (is_default && !fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    // A successful create_directories clears error, so what the is_directory test above may have
    // put there for a missing folder does not count as a failure.
    if (error)
      return CannotOpen(PathUtf8(path), "its folder " + PathUtf8(folder) + " cannot be made (" +
                                            error.message() + ")");
  }
  const fs::file_status folder_status = fs::status(folder, error);
  if (!fs::exists(folder_status))
    return CannotOpen(PathUtf8(path), "the folder " + PathUtf8(folder) + " does not exist");
  if (!fs::is_directory(folder_status))
    return CannotOpen(PathUtf8(path), PathUtf8(folder) + " is not a folder");
  // A file that does not exist yet passes this test, because the open that follows creates it.
  if (fs::is_directory(fs::status(path, error)))
    return CannotOpen(PathUtf8(path), "it is a folder, not a file");
  return std::nullopt;
}

// A connection to a store, and the store's name in messages.
struct StoreConnection {
  // Owned here until OpenSqlite or OpenPostgres moves it into the store. MigrateHistoryStore
  // builds no store, so there it is destroyed together with this struct.
  std::unique_ptr<SqlConnection> db;
  std::string where;
};

// The SQLite file to write, created when missing.
HistoryResult<StoreConnection> ConnectSqlite(const HistoryLocation& location) {
  const fs::path path = AbsolutePath(location.target);
  std::string where = PathUtf8(path);
  // Has to run before the open: it gives the precise reason for a bad path, and it makes the
  // default folder in which SQLite then creates the file.
  if (auto problem = CheckSqlitePath(path, location.is_default))
    return *problem;
  SqlStatus status;
  auto db = SqliteConnection::Open(where, status);
  // Only a file that is no database gets a kind of its own here. Everything else is Unavailable,
  // unlike in ReadSqlite, which maps the failure through KindOf.
  if (!db)
    return CannotOpen(where, DescribeFailure(status),
                      status.failure == SqlFailure::NotADatabase ? HistoryErrorKind::NotAStore
                                                                 : HistoryErrorKind::Unavailable);
  return StoreConnection{std::move(db), std::move(where)};
}

// The server's session, named with its passwords masked.
HistoryResult<StoreConnection> ConnectPostgres(const HistoryLocation& location) {
  SqlStatus status;
  std::string where;
  auto db = PgConnection::Connect(location.target, status, where);
  // libpq may read a part that this program masks as a password as a name (a database's, say):
  // then the location stands for the server, masked.
  if (where.empty() || HoldsSecret(where, LocationSecrets(location.target)))
    where = RedactHistoryLocation(location.target);
  // Tested only after where has been settled above, because the message for a failed connection
  // shows it too.
  if (!db)
    return CannotOpen(where, DescribeFailure(status), KindOf(status.failure));
  return StoreConnection{std::move(db), std::move(where)};
}

// Opens to write. ReadSqlite also ends here when a plain reader meets an older schema.
HistoryResult<std::unique_ptr<HistoryStore>> OpenSqlite(const HistoryLocation& location) {
  auto connected = ConnectSqlite(location);
  if (!connected)
    return connected.error();
  // These names refer into connected, which must outlive them. Moving db out leaves where intact.
  auto& [db, where] = connected.value();
  if (auto schema = EnsureHistorySchema(*db, where); !schema)
    return schema.error();
  return std::unique_ptr<HistoryStore>(std::make_unique<SqlHistoryStore>(std::move(db), where));
}

// The schema version of a store opened to read; one without a schema holds no history.
HistoryResult<int> SchemaToRead(SqlConnection& db, const std::string& where) {
  auto version = ReadHistorySchema(db, where);
  // Version 0 is a success for ReadHistorySchema but no use to a reader, so it becomes Missing
  // here; a real error passes through unchanged.
  if (version && version.value() == 0)
    return HistoryError{HistoryErrorKind::Missing,
                        "the history store " + where + " holds no history yet"};
  return version;
}

// A WAL file's reader keeps its shared index beside it: in a folder where this user may make no
// file, and with no log there (so no writer is at work), the file is read as unchanging.
bool ReadsAsUnchanging(const fs::path& path) {
  std::error_code error;
  fs::path log = path;
  // += appends to the file name, where /= would add a path component: history.sqlite becomes
  // history.sqlite-wal, the name SQLite gives the log.
  log += "-wal";
  return !MayMakeFilesIn(path.parent_path()) && !fs::exists(log, error);
}

// A store that would have to be migrated, opened by a reader that may change nothing.
HistoryError OlderSchema(const std::string& where, int version) {
  return {HistoryErrorKind::OlderSchema,
          "the history store " + where + " has schema version " + std::to_string(version) +
              " and must be brought up to version " + std::to_string(kHistorySchemaVersion) +
              " first, which this reader does not do: tv7r45-cli history migrate, run by a "
              "user who may change the store's tables (its owner), brings it up to date"};
}

HistoryResult<std::unique_ptr<HistoryStore>> ReadSqlite(const HistoryLocation& location,
                                                        HistoryAccess access) {
  const fs::path path = AbsolutePath(location.target);
  const std::string where = PathUtf8(path);
  std::error_code error;
  // Looked up before connecting, so that an absent store is reported as Missing and not as a
  // failed open, and so that reading does not create one.
  const fs::file_status found = fs::status(path, error);
  if (!fs::exists(found))
    return HistoryError{
        HistoryErrorKind::Missing,
        "the history store " + where + " does not exist (no records were kept there)"};
  if (fs::is_directory(found))
    return CannotOpen(where, "it is a folder, not a file");
  SqlStatus status;
  auto db = SqliteConnection::OpenToRead(where, false, status);
  // SQLite may put off reading the file until a statement needs it. This small query brings such a
  // failure out now, while the other way of opening can still be tried.
  if (db)
    status = db->exec("SELECT count(*) FROM sqlite_master");
  // Both conditions are needed: a file read as unchanging is read without regard to writers, so
  // this is the fallback, not the first choice. The new connection replaces the first one. After
  // any other failure of the query db stays set, and the schema read below is the next to use it.
  if (!status.ok() && status.failure == SqlFailure::ReadOnly && ReadsAsUnchanging(path))
    db = SqliteConnection::OpenToRead(where, true, status);
  if (!db)
    return CannotOpen(where, DescribeFailure(status), KindOf(status.failure));
  auto version = SchemaToRead(*db, where);
  if (!version)
    return version.error();
  // An older store is brought up to date first, which needs it writable.
  if (version.value() < kHistorySchemaVersion) {
    if (access == HistoryAccess::ReadOnlyUnchanged)
      return OlderSchema(where, version.value());
    // Only ReadOnly gets here. OpenSqlite makes a writable connection of its own; the reading one
    // in db lives until this function returns.
    return OpenSqlite(location);
  }
  return std::unique_ptr<HistoryStore>(std::make_unique<SqlHistoryStore>(std::move(db), where));
}

// One connection serves all three kinds of access. ReadWrite goes straight to EnsureHistorySchema;
// ReadOnly returns early when the version is current and otherwise falls through to the migration;
// ReadOnlyUnchanged returns before it in every case.
HistoryResult<std::unique_ptr<HistoryStore>> OpenPostgres(const HistoryLocation& location,
                                                          HistoryAccess access) {
  auto connected = ConnectPostgres(location);
  if (!connected)
    return connected.error();
  auto& [db, where] = connected.value();
  if (access == HistoryAccess::ReadOnlyUnchanged) {
    // Every transaction of this session, and every statement outside one, only reads.
    if (SqlStatus status = db->exec(kPgReadOnlySession); !status.ok())
      return CannotOpen(where, DescribeFailure(status), KindOf(status.failure));
  }
  // A reader looks at the version first, so a current store is opened without EnsureHistorySchema,
  // and an empty database is reported as Missing instead of being given tables.
  if (access != HistoryAccess::ReadWrite) {
    auto version = SchemaToRead(*db, where);
    if (!version)
      return version.error();
    // Equality is enough, since ReadHistorySchema has already turned a newer version into an
    // error. What remains below is an older one.
    if (version.value() == kHistorySchemaVersion)
      return std::unique_ptr<HistoryStore>(std::make_unique<SqlHistoryStore>(std::move(db), where));
    if (access == HistoryAccess::ReadOnlyUnchanged)
      return OlderSchema(where, version.value());
  }
  if (auto schema = EnsureHistorySchema(*db, where); !schema)
    return schema.error();
  return std::unique_ptr<HistoryStore>(std::make_unique<SqlHistoryStore>(std::move(db), where));
}

// The location is masked because it can carry a password even when it cannot be read. The hint
// about ./name is for a file whose name looks like key=value words and is therefore taken for a
// server.
HistoryError NotAPostgresLocation(std::string_view uri) {
  return {HistoryErrorKind::BadLocation,
          "the history store \"" + RedactHistoryLocation(uri) +
              "\" is not a PostgreSQL location this program can read: write "
              "postgresql://user@server/database or key=value words such as \"host=server "
              "dbname=tv7r45\" (a file whose name begins so: ./name)"};
}

HistoryError NoTlsHere(std::string_view uri, const std::string& mode) {
  return {HistoryErrorKind::BadLocation,
          "the history store \"" + RedactHistoryLocation(uri) + "\" asks for TLS (sslmode=" + mode +
              "), but there is no TLS in this build: its PostgreSQL client connects without "
              "encryption only; use sslmode=disable or prefer on a network you trust"};
}

}  // namespace

std::string_view HistoryLocationHelp() {
  // Static, because the returned view points into it: a local string would be gone when the caller
  // reads the text. It is built once, on the first call.
  static const std::string help =
      "The history store: a SQLite file (default: " + std::string(DefaultStoreShown()) +
      "), or postgresql://... or libpq's key=value words (host=... dbname=...) for a line's server";
  return help;
}

HistoryResult<std::string> DefaultHistoryPath() {
  // Building paths and strings can throw, while callers are promised an error value; hence
  // Guarded.
  return Guarded<std::string>(HistoryErrorKind::BadLocation, "no default history store",
                              []() -> HistoryResult<std::string> {
                                auto data = UserDataFolder();
                                if (!data)
                                  return data.error();
                                return PathUtf8(data.value() / kDataFolder / kDataFile);
                              });
}

HistoryResult<HistoryLocation> ParseHistoryLocation(std::string_view uri) {
  return Guarded<HistoryLocation>(
      HistoryErrorKind::BadLocation, "the history store's location cannot be read",
      [&]() -> HistoryResult<HistoryLocation> {
        // The one case that sets is_default, which later lets CheckSqlitePath create the folder.
        if (uri.empty()) {
          auto path = DefaultHistoryPath();
          if (!path)
            return path.error();
          return HistoryLocation{HistoryBackend::SQLite, path.value(), true};
        }
        const bool postgres =
            IsKeywordLocation(uri) || std::ranges::any_of(kPgSchemes, [&](std::string_view scheme) {
              return uri.starts_with(scheme);
            });
        if (postgres) {
          // Comes before the TLS question, so RequiredTls is asked only about a location the
          // client can read.
          if (!PgConnection::IsReadable(std::string(uri)))
            return NotAPostgresLocation(uri);
          // Settled while reading the location, so a demand for TLS that this build cannot meet
          // fails before any connection is tried. A location that requires none leaves tls empty
          // and passes.
          if (auto tls = PgConnection::RequiredTls(std::string(uri));
              tls && !PgConnection::HasTls())
            return NoTlsHere(uri, *tls);
          return HistoryLocation{HistoryBackend::PostgreSQL, std::string(uri), false};
        }
        if (uri.starts_with(kSqlitePrefix)) {
          const std::optional<std::string> file =
              uri.starts_with(kSqliteScheme) ? FileOfSqliteUri(uri.substr(kSqliteScheme.size()))
                                             : std::nullopt;
          if (!file)
            return HistoryError{HistoryErrorKind::BadLocation,
                                "the history store \"" + RedactHistoryLocation(uri) +
                                    "\" is not a SQLite location: write sqlite:///absolute/path"};
          return HistoryLocation{HistoryBackend::SQLite, *file, false};
        }
        if (const std::size_t end = uri.find(kSchemeEnd);
            end != std::string_view::npos && IsScheme(uri.substr(0, end)))
          return HistoryError{HistoryErrorKind::BadLocation,
                              "the history store \"" + RedactHistoryLocation(uri) +
                                  "\" is of a kind (" + std::string(uri.substr(0, end)) +
                                  ") this program does not know: " + std::string(kLocationForms)};
        // The path is kept as written, possibly relative; AbsolutePath resolves it when the store
        // is opened.
        return HistoryLocation{HistoryBackend::SQLite, std::string(uri), false};
      });
}

HistoryResult<std::unique_ptr<HistoryStore>> OpenHistoryStore(std::string_view uri,
                                                              HistoryAccess access) {
  return Guarded<std::unique_ptr<HistoryStore>>(
      HistoryErrorKind::Unavailable, "the history store cannot be opened",
      [&]() -> HistoryResult<std::unique_ptr<HistoryStore>> {
        const auto location = ParseHistoryLocation(uri);
        if (!location)
          return location.error();
        if (location.value().backend == HistoryBackend::PostgreSQL)
          return OpenPostgres(location.value(), access);
        // ReadSqlite needs the access itself, to decide whether an older store may be migrated or
        // must be refused.
        return access == HistoryAccess::ReadWrite ? OpenSqlite(location.value())
                                                  : ReadSqlite(location.value(), access);
      });
}

HistoryResult<SchemaMove> MigrateHistoryStore(std::string_view uri) {
  return Guarded<SchemaMove>(
      HistoryErrorKind::Unavailable, "the history store cannot be brought up to date",
      [&]() -> HistoryResult<SchemaMove> {
        const auto location = ParseHistoryLocation(uri);
        if (!location)
          return location.error();
        // Uses the connecting helpers and not OpenSqlite or OpenPostgres, since those discard the
        // version that was found. ConnectSqlite creates a missing file, so a new store can be made
        // this way too.
        auto connected = location.value().backend == HistoryBackend::PostgreSQL
                             ? ConnectPostgres(location.value())
                             : ConnectSqlite(location.value());
        if (!connected)
          return connected.error();
        auto& [db, where] = connected.value();
        const auto found = EnsureHistorySchema(*db, where);
        if (!found)
          return found.error();
        // A store found at version 4 gives from 4 and to 6, a new one from 0; equal numbers mean
        // the schema was already current.
        return SchemaMove{where, found.value(), kHistorySchemaVersion};
      });
}
