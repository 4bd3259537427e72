#include "history_store.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "history_guard.h"
#include "history_schema.h"
#include "pg_connection.h"
#include "sql_history_store.h"
#include "sqlite_db.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSqlitePrefix = "sqlite:";
constexpr std::string_view kSqliteScheme = "sqlite://";
constexpr std::array<std::string_view, 2> kPgSchemes{"postgresql://", "postgres://"};
constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kDataFolder = "tv7r45";
constexpr std::string_view kDataFile = "history.sqlite";
constexpr std::string_view kLocationForms =
    "use a file path, sqlite:///absolute/path or postgresql://server/database";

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

const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

HistoryError CannotOpen(const std::string& where, const std::string& why,
                        HistoryErrorKind kind = HistoryErrorKind::Unavailable) {
  return {kind, "the history store " + where + " cannot be opened: " + why};
}

// The checks that SQLite would answer only with "unable to open database file".
std::optional<HistoryError> CheckSqlitePath(const fs::path& path, bool is_default) {
  std::error_code error;
  const fs::path folder = path.parent_path();
  if (is_default && !fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (error)
      return CannotOpen(path.string(), "its folder " + folder.string() + " cannot be made (" +
                                           error.message() + ")");
  }
  const fs::file_status folder_status = fs::status(folder, error);
  if (!fs::exists(folder_status))
    return CannotOpen(path.string(), "the folder " + folder.string() + " does not exist");
  if (!fs::is_directory(folder_status))
    return CannotOpen(path.string(), folder.string() + " is not a folder");
  if (fs::is_directory(fs::status(path, error)))
    return CannotOpen(path.string(), "it is a folder, not a file");
  return std::nullopt;
}

HistoryResult<std::unique_ptr<HistoryStore>> OpenSqlite(const HistoryLocation& location) {
  std::error_code error;
  fs::path path = fs::absolute(location.target, error);
  if (error)
    path = location.target;
  const std::string where = path.string();
  if (auto problem = CheckSqlitePath(path, location.is_default))
    return *problem;
  SqlStatus status;
  auto db = SqliteConnection::Open(where, status);
  if (!db)
    return CannotOpen(where, DescribeFailure(status),
                      status.failure == SqlFailure::NotADatabase ? HistoryErrorKind::NotAStore
                                                                 : HistoryErrorKind::Unavailable);
  if (auto schema = EnsureHistorySchema(*db, where); !schema)
    return schema.error();
  return std::unique_ptr<HistoryStore>(std::make_unique<SqlHistoryStore>(std::move(db), where));
}

HistoryResult<std::unique_ptr<HistoryStore>> OpenPostgres(const HistoryLocation& location) {
  SqlStatus status;
  std::string where;
  auto db = PgConnection::Connect(location.target, status, where);
  if (!db)
    return CannotOpen(where.empty() ? "on the PostgreSQL server" : where, DescribeFailure(status));
  if (auto schema = EnsureHistorySchema(*db, where); !schema)
    return schema.error();
  return std::unique_ptr<HistoryStore>(std::make_unique<SqlHistoryStore>(std::move(db), where));
}

}  // namespace

std::string_view HistoryLocationHelp() {
  return "The history store: a SQLite file (default: $XDG_DATA_HOME/tv7r45/history.sqlite) or "
         "postgresql://... for a line's server";
}

HistoryResult<std::string> DefaultHistoryPath() {
  return Guarded<std::string>(HistoryErrorKind::BadLocation, "no default history store", [] {
    fs::path data;
    if (const char* xdg = AbsoluteEnv("XDG_DATA_HOME")) {
      data = xdg;
    } else {
      const char* home = AbsoluteEnv("HOME");
      const passwd* user = home == nullptr ? getpwuid(getuid()) : nullptr;
      if (home == nullptr && user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
        home = user->pw_dir;
      if (home == nullptr)
        return HistoryResult<std::string>(
            HistoryError{HistoryErrorKind::BadLocation,
                         "no folder for the default history store: neither XDG_DATA_HOME nor "
                         "HOME names one; give the store's location"});
      data = fs::path(home) / ".local" / "share";
    }
    return HistoryResult<std::string>((data / kDataFolder / kDataFile).string());
  });
}

HistoryResult<HistoryLocation> ParseHistoryLocation(std::string_view uri) {
  return Guarded<HistoryLocation>(
      HistoryErrorKind::BadLocation, "the history store's location cannot be read",
      [&]() -> HistoryResult<HistoryLocation> {
        if (uri.empty()) {
          auto path = DefaultHistoryPath();
          if (!path)
            return path.error();
          return HistoryLocation{HistoryBackend::SQLite, path.value(), true};
        }
        for (std::string_view scheme : kPgSchemes) {
          if (uri.starts_with(scheme))
            return HistoryLocation{HistoryBackend::PostgreSQL, std::string(uri), false};
        }
        if (uri.starts_with(kSqlitePrefix)) {
          const std::string_view path =
              uri.starts_with(kSqliteScheme) ? uri.substr(kSqliteScheme.size()) : "";
          if (!path.starts_with('/') || path.size() == 1)
            return HistoryError{HistoryErrorKind::BadLocation,
                                "the history store \"" + std::string(uri) +
                                    "\" is not a SQLite location: write sqlite:///absolute/path"};
          return HistoryLocation{HistoryBackend::SQLite, std::string(path), false};
        }
        if (const std::size_t end = uri.find(kSchemeEnd);
            end != std::string_view::npos && IsScheme(uri.substr(0, end)))
          return HistoryError{HistoryErrorKind::BadLocation,
                              "the history store \"" + std::string(uri) + "\" is of a kind (" +
                                  std::string(uri.substr(0, end)) +
                                  ") this program does not know: " + std::string(kLocationForms)};
        return HistoryLocation{HistoryBackend::SQLite, std::string(uri), false};
      });
}

HistoryResult<std::unique_ptr<HistoryStore>> OpenHistoryStore(std::string_view uri) {
  return Guarded<std::unique_ptr<HistoryStore>>(
      HistoryErrorKind::Unavailable, "the history store cannot be opened",
      [&]() -> HistoryResult<std::unique_ptr<HistoryStore>> {
        const auto location = ParseHistoryLocation(uri);
        if (!location)
          return location.error();
        return location.value().backend == HistoryBackend::SQLite ? OpenSqlite(location.value())
                                                                  : OpenPostgres(location.value());
      });
}
