// Fresh, empty places for a history store in tests: a file in a temporary folder, or a schema of
// its own on the test PostgreSQL server that ctest starts (scripts/pg_test_server.sh).
#pragma once

#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/sql_connection.h"

class HistoryPlace {
 public:
  virtual ~HistoryPlace() = default;
  // The location to open the store with.
  virtual std::string uri() const = 0;
  // A connection of the test's own to the same place, for hand-made SQL.
  virtual SqlConnection& raw() = 0;
};

// The environment variable that names the user's data folder, under which the default store is
// made.
#ifdef _WIN32
inline constexpr const char* kDataHomeVariable = "LOCALAPPDATA";
#else
inline constexpr const char* kDataHomeVariable = "XDG_DATA_HOME";
#endif

// A new place of the backend's kind. When there is none to be had (no test server), null, and
// why says why.
std::unique_ptr<HistoryPlace> MakeHistoryPlace(HistoryBackend backend, std::string& why);

// A temporary folder, removed with all it holds when the owner goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A folder that no store or spool can be made in, on any system: a path through a plain file,
// which is made in `within`.
std::string UnmakeableFolder(const TempFolder& within);
