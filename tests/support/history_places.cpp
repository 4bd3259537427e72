/*
 * Makes isolated history places and removes them again through destructors. MakeHistoryPlace picks
 * the backend: SqlitePlace owns a TempFolder with a file in it, while PgPlace owns a schema on a
 * shared server. Both keep a raw connection open for as long as they live, and random names keep
 * test processes that run at once apart.
 */
#include "tests/support/history_places.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include "base/utf8_path.h"
#include "history/pg_connection.h"
#include "history/sqlite_db.h"
#include "tests/support/pg_test_server.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPgStateVariable = "TV7R45_TEST_PG_STATE";
// Tries at a folder name that nobody else took.
constexpr int kFolderAttempts = 100;

// Random hex digits, for names that other test processes do not pick.
std::string RandomName() {
  static std::random_device random;
  // The random device is shared by the whole process, so draws from several threads take turns.
  static std::mutex guard;
  const std::lock_guard lock(guard);
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string name;
  // One draw supplies all eight digits, lowest four bits first: 0x1234abcd becomes "dcba4321".
  for (unsigned value = random(), digits = 0; digits < 8; ++digits, value >>= 4)
    name += kHex[value & 0xf];
  return name;
}

class SqlitePlace final : public HistoryPlace {
 public:
  SqlitePlace() : file_(folder_.path() + "/history.sqlite") {
    SqlStatus status;
    raw_ = SqliteConnection::Open(file_, status);
    if (!raw_)
      throw std::runtime_error("cannot open " + file_ + ": " + status.message);
  }
  std::string uri() const override { return file_; }
  SqlConnection& raw() override { return *raw_; }

 private:
  // Declaration order matters: members are destroyed in reverse, so the connection closes before
  // the folder is removed. Windows would refuse to delete a database file that is still open.
  TempFolder folder_;
  std::string file_;
  std::unique_ptr<SqliteConnection> raw_;
};

class PgPlace final : public HistoryPlace {
 public:
  // The server's URI must already have a query part, since further parameters are appended with
  // "&". PostgreSQL accepts a search_path that names a schema not yet made, so the same connection
  // can then create it.
  PgPlace(const std::string& server, std::string schema) : schema_(std::move(schema)) {
    // Every connection to this place sees only its schema; the name tells its connections apart
    // from those of other places.
    uri_ = server + "&options=-csearch_path%3D" + schema_ + "&application_name=" + schema_;
    SqlStatus status;
    std::string where;
    raw_ = PgConnection::Connect(uri_, status, where);
    if (!raw_)
      throw std::runtime_error("cannot reach the test server: " + status.message);
    status = raw_->exec("CREATE SCHEMA " + schema_);
    if (!status.ok())
      throw std::runtime_error("cannot make schema " + schema_ + ": " + status.message);
  }
  // Without CASCADE, PostgreSQL refuses to drop a schema that still holds tables.
  ~PgPlace() override { (void)raw_->exec("DROP SCHEMA " + schema_ + " CASCADE"); }
  std::string uri() const override { return uri_; }
  SqlConnection& raw() override { return *raw_; }

 private:
  std::string schema_;
  std::string uri_;
  std::unique_ptr<PgConnection> raw_;
};

}  // namespace

TempFolder::TempFolder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  for (int attempt = 0; !error && attempt < kFolderAttempts; ++attempt) {
    const fs::path folder = base / ("tv7r45-history-test." + RandomName());
    // A name already taken by a folder returns false without an error, so the loop tries another;
    // a real error ends the loop and leads to the throw.
    if (fs::create_directory(folder, error)) {
      fs::permissions(folder, fs::perms::owner_all, error);
      path_ = PathUtf8(folder);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code error;
  // Owner rights are added back first, because a folder whose rights a test took away could not be
  // emptied.
  fs::permissions(Utf8Path(path_), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(Utf8Path(path_), error);
}

// A path through a plain file fails even for root, whom a read-only folder would not stop.
std::string UnmakeableFolder(const TempFolder& within) {
  const std::string plain_file = within.path() + "/plain-file";
  if (!std::ofstream(Utf8Path(plain_file)))
    throw std::runtime_error("cannot make a plain file in " + within.path());
  return plain_file + "/folder";
}

// A missing server gives null and a reason, so that a caller can skip; a place that exists but
// cannot be opened throws instead.
std::unique_ptr<HistoryPlace> MakeHistoryPlace(HistoryBackend backend, std::string& why) {
  if (backend == HistoryBackend::SQLite)
    return std::make_unique<SqlitePlace>();
  const char* state = std::getenv(kPgStateVariable);
  if (state == nullptr) {
    why = std::string(
              "no PostgreSQL test server: run the tests through ctest, which starts one "
              "(scripts/pg_test_server.sh), or set ") +
          kPgStateVariable + " to the folder that script's start wrote";
    return nullptr;
  }
  const PgTestServer server = ReadPgTestServer(state);
  if (server.uri.empty()) {
    why = "no PostgreSQL test server: " + server.unavailable;
    return nullptr;
  }
  // Test programs that run at once share the server: each has names of its own.
  static const std::string process = RandomName();
  static int count = 0;
  // The leading letter lets the name stand unquoted in SQL, where an identifier cannot start with
  // a digit. Process name 1a2b3c4d and first place give "t1a2b3c4d_1".
  std::string schema = "t";
  schema += process;
  schema += '_';
  schema += std::to_string(++count);
  return std::make_unique<PgPlace>(server.uri, schema);
}
