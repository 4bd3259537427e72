#include "history/record_spool.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

#include "base/sha256.h"
#include "base/utf8_path.h"
#include "history/history_guard.h"
#include "history/history_schema.h"
#include "history/history_writer.h"
#include "history/pg_connection.h"
#include "history/sql_history_store.h"
#include "history/sqlite_db.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSpoolFolder = "spool";
constexpr std::string_view kSpoolSuffix = ".sqlite";
// Enough of the identity's digest that two stores never share a file.
constexpr std::size_t kNameDigits = 32;

HistoryResult<fs::path> SpoolPath(std::string_view uri, const std::string& folder) {
  auto identity = StoreIdentity(uri);
  if (!identity)
    return identity.error();
  const std::string& text = identity.value();
  const std::string digest =
      Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return Utf8Path(folder) / (digest.substr(0, kNameDigits) + std::string(kSpoolSuffix));
}

HistoryError SpoolError(const fs::path& path, const std::string& why) {
  return {HistoryErrorKind::WriteFailed, "the local spool " + PathUtf8(path) + " " + why};
}

// The oldest waiting record of one kind, if any.
// A run comes without its steps: they are read a chunk at a time as it is forwarded.
template <typename Record>
HistoryResult<std::optional<Record>> Oldest(
    HistoryResult<std::vector<Record>> (HistoryStore::*query)(const HistoryQuery&) noexcept,
    HistoryStore& spool) {
  HistoryQuery oldest;
  oldest.oldest_first = true;
  oldest.limit = 1;
  oldest.without_steps = true;
  auto found = (spool.*query)(oldest);
  if (!found)
    return found.error();
  if (found.value().empty())
    return std::optional<Record>();
  return std::optional<Record>(std::move(found.value().front()));
}

}  // namespace

HistoryResult<std::string> DefaultSpoolFolder() {
  auto store = DefaultHistoryPath();
  if (!store)
    return store.error();
  return PathUtf8(Utf8Path(store.value()).parent_path() / kSpoolFolder);
}

HistoryResult<std::string> StoreIdentity(std::string_view uri) {
  auto location = ParseHistoryLocation(uri);
  if (!location)
    return location.error();
  if (location.value().backend == HistoryBackend::PostgreSQL) {
    if (auto identity = PgConnection::Identity(location.value().target))
      return *identity;
    return HistoryError{HistoryErrorKind::BadLocation,
                        "the history store's PostgreSQL location cannot be read"};
  }
  std::error_code error;
  const fs::path target = Utf8Path(location.value().target);
  const fs::path path = fs::absolute(target, error);
  return PathUtf8((error ? target : path).lexically_normal());
}

RecordSpool::RecordSpool(std::unique_ptr<SqlHistoryStore> spool) : spool_(std::move(spool)) {}
RecordSpool::~RecordSpool() = default;

HistoryResult<std::unique_ptr<RecordSpool>> RecordSpool::Open(std::string_view uri,
                                                              const std::string& folder) {
  return Guarded<std::unique_ptr<RecordSpool>>(
      HistoryErrorKind::WriteFailed, "the local spool cannot be opened",
      [&]() -> HistoryResult<std::unique_ptr<RecordSpool>> {
        auto path = SpoolPath(uri, folder);
        if (!path)
          return path.error();
        std::error_code error;
        fs::create_directories(Utf8Path(folder), error);
        if (error)
          return SpoolError(path.value(),
                            "cannot be made: its folder cannot be made (" + error.message() + ")");
        SqlStatus status;
        const std::string where = PathUtf8(path.value());
        auto db = SqliteConnection::Open(where, status);
        if (!db)
          return SpoolError(path.value(), "cannot be opened: " + DescribeFailure(status));
        if (auto schema = EnsureHistorySchema(*db, where); !schema)
          return SpoolError(path.value(), "cannot be used: " + schema.error().message);
        return std::make_unique<RecordSpool>(
            std::make_unique<SqlHistoryStore>(std::move(db), where));
      });
}

HistoryResult<std::size_t> RecordSpool::Waiting(std::string_view uri, const std::string& folder) {
  return Guarded<std::size_t>(HistoryErrorKind::ReadFailed, "the local spool cannot be read",
                              [&]() -> HistoryResult<std::size_t> {
                                auto path = SpoolPath(uri, folder);
                                if (!path)
                                  return path.error();
                                std::error_code error;
                                if (!fs::exists(path.value(), error))
                                  return std::size_t{0};
                                auto spool = Open(uri, folder);
                                if (!spool)
                                  return spool.error();
                                return spool.value()->waiting();
                              });
}

HistoryResult<std::int64_t> RecordSpool::keep(const SelfTestRun& run) {
  return spool_->record_run(run);
}

HistoryResult<std::int64_t> RecordSpool::keep(const SelfTestRun& run, StepSource& more) {
  return spool_->record_run(run, more);
}

HistoryResult<std::int64_t> RecordSpool::keep(const FlashRecord& flash) {
  return spool_->record_flash(flash);
}

HistoryResult<std::size_t> RecordSpool::waiting() {
  return spool_->count_records();
}

std::string RecordSpool::location() const {
  return spool_->location();
}

SyncOutcome RecordSpool::forward(HistoryStore& store) {
  SyncOutcome outcome;
  const auto stop = [&](const HistoryError& why) {
    outcome.error = why;
    auto left = waiting();
    outcome.waiting = left ? left.value() : 0;
    return outcome;
  };
  // Runs and flashes go in the order they were taken, as the spool's own ids and times tell.
  for (;;) {
    auto run = Oldest(&HistoryStore::query_runs, *spool_);
    if (!run)
      return stop(run.error());
    auto flash = Oldest(&HistoryStore::query_flashes, *spool_);
    if (!flash)
      return stop(flash.error());
    const bool run_first =
        run.value() && (!flash.value() || run.value()->finished <= flash.value()->finished);
    if (!run.value() && !flash.value())
      return outcome;
    // Written first, removed after: a record whose removal is lost is found by its uid next
    // time and not written again. Should another program forward the same run meanwhile, the
    // store's one record per uid refuses whichever copy comes second, so a run whose steps were
    // removed under its reader never lands half.
    if (run_first) {
      const std::unique_ptr<StepSource> steps = spool_->stored_steps(run.value()->id);
      if (auto sent = store.record_run(*run.value(), *steps); !sent)
        return stop(sent.error());
      if (auto removed = spool_->remove_run(run.value()->id); !removed)
        return stop(removed.error());
    } else {
      if (auto sent = store.record_flash(*flash.value()); !sent)
        return stop(sent.error());
      if (auto removed = spool_->remove_flash(flash.value()->id); !removed)
        return stop(removed.error());
    }
    ++outcome.forwarded;
  }
}
