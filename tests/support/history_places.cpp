#include "history_places.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "pg_connection.h"
#include "pg_test_server.h"
#include "sqlite_db.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPgStateVariable = "TV7R45_TEST_PG_STATE";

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
  TempFolder folder_;
  std::string file_;
  std::unique_ptr<SqliteConnection> raw_;
};

class PgPlace final : public HistoryPlace {
 public:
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
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tv7r45-history-test.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code error;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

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
  static int count = 0;
  std::string schema = "t";
  schema += std::to_string(getpid());
  schema += '_';
  schema += std::to_string(++count);
  return std::make_unique<PgPlace>(server.uri, schema);
}
