#include "history/record_spool.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <span>
#include <vector>

#include "base/sha256.h"
#include "base/utf8_path.h"
#include "history/history_guard.h"
#include "history/history_schema.h"
#include "history/history_writer.h"
#include "history/pg_connection.h"
#include "history/sql_connection.h"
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

// The oldest waiting record of one kind, if any, but for those passed over in this pass.
// A run comes without its steps: they are read a chunk at a time as it is forwarded.
template <typename Record>
HistoryResult<std::optional<Record>> Oldest(
    HistoryResult<std::vector<Record>> (HistoryStore::*query)(const HistoryQuery&) noexcept,
    HistoryStore& spool, const std::set<std::int64_t>& passed) {
  HistoryQuery oldest;
  oldest.oldest_first = true;
  // Those passed over are the oldest of all: whatever came before them has left.
  oldest.limit = passed.size() + 1;
  oldest.without_steps = true;
  auto found = (spool.*query)(oldest);
  if (!found)
    return found.error();
  for (Record& record : found.value()) {
    if (!passed.contains(record.id))
      return std::optional<Record>(std::move(record));
  }
  return std::optional<Record>();
}

// The reasons beside the records set aside, one for each record.
constexpr std::string_view kReasonsTable =
    "CREATE TABLE IF NOT EXISTS set_aside ("
    "kind TEXT NOT NULL, id INTEGER NOT NULL, reason TEXT NOT NULL, "
    "PRIMARY KEY (kind, id))";
constexpr std::string_view kKeepReason =
    "INSERT INTO set_aside (kind, id, reason) VALUES ($1, $2, $3) "
    "ON CONFLICT (kind, id) DO UPDATE SET reason = excluded.reason";

// The set-aside file beside a spool file.
fs::path SetAsidePath(const fs::path& spool) {
  fs::path path = spool;
  path.replace_extension();
  path += std::string(kSetAsideSuffix);
  return path;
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
        if (auto schema = EnsureHistorySchema(*db, where, SchemaUse::Spool); !schema)
          return SpoolError(path.value(), "cannot be used: " + schema.error().message);
        return std::make_unique<RecordSpool>(
            std::make_unique<SqlHistoryStore>(std::move(db), where, SchemaUse::Spool));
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

HistoryResult<std::size_t> RecordSpool::SetAside(std::string_view uri, const std::string& folder) {
  return Guarded<std::size_t>(
      HistoryErrorKind::ReadFailed, "the records set aside cannot be read",
      [&]() -> HistoryResult<std::size_t> {
        auto path = SpoolPath(uri, folder);
        if (!path)
          return path.error();
        const fs::path aside = SetAsidePath(path.value());
        std::error_code error;
        if (!fs::exists(aside, error))
          return std::size_t{0};
        SqlStatus status;
        const std::string where = PathUtf8(aside);
        auto db = SqliteConnection::Open(where, status);
        if (!db)
          return SpoolError(aside, "cannot be opened: " + DescribeFailure(status));
        if (auto schema = EnsureHistorySchema(*db, where, SchemaUse::Spool); !schema)
          return SpoolError(aside, "cannot be used: " + schema.error().message);
        return SqlHistoryStore(std::move(db), where, SchemaUse::Spool).count_records();
      });
}

HistoryResult<std::size_t> RecordSpool::set_aside() {
  std::error_code error;
  if (!set_aside_ && !fs::exists(SetAsidePath(Utf8Path(spool_->location())), error))
    return std::size_t{0};
  auto store = set_aside_store();
  if (!store)
    return store.error();
  return store.value()->count_records();
}

HistoryResult<SqlHistoryStore*> RecordSpool::set_aside_store() {
  if (set_aside_)
    return set_aside_.get();
  const fs::path path = SetAsidePath(Utf8Path(spool_->location()));
  const std::string where = PathUtf8(path);
  SqlStatus status;
  auto db = SqliteConnection::Open(where, status);
  if (!db)
    return SpoolError(path, "cannot be opened: " + DescribeFailure(status));
  if (auto schema = EnsureHistorySchema(*db, where, SchemaUse::Spool); !schema)
    return SpoolError(path, "cannot be used: " + schema.error().message);
  auto reasons = SqliteConnection::Open(where, status);
  if (!reasons)
    return SpoolError(path, "cannot be opened: " + DescribeFailure(status));
  if (status = reasons->exec(kReasonsTable); !status.ok())
    return SpoolError(path, "cannot be used: " + DescribeFailure(status));
  set_aside_ = std::make_unique<SqlHistoryStore>(std::move(db), where, SchemaUse::Spool);
  reasons_ = std::move(reasons);
  return set_aside_.get();
}

HistoryResult<bool> RecordSpool::keep_reason(std::string_view kind, std::int64_t id,
                                             const std::string& why) {
  const std::array<SqlValue, 3> params{std::string(kind), id, why};
  if (SqlStatus status = reasons_->query(kKeepReason, params, nullptr); !status.ok())
    return SpoolError(SetAsidePath(Utf8Path(spool_->location())),
                      "cannot keep a refusal's reason: " + DescribeFailure(status));
  return true;
}

HistoryResult<bool> RecordSpool::set_aside(const SelfTestRun& run, const HistoryError& why) {
  auto store = set_aside_store();
  if (!store)
    return store.error();
  // Kept by uid as any store keeps it: a record set aside twice (its removal from the spool
  // lost) is there once.
  const std::unique_ptr<StepSource> steps = spool_->stored_steps(run.id);
  auto kept = store.value()->record_run(run, *steps);
  if (!kept)
    return kept.error();
  return keep_reason("run", kept.value(), why.message);
}

HistoryResult<bool> RecordSpool::set_aside(const FlashRecord& flash, const HistoryError& why) {
  auto store = set_aside_store();
  if (!store)
    return store.error();
  auto kept = store.value()->record_flash(flash);
  if (!kept)
    return kept.error();
  return keep_reason("flash", kept.value(), why.message);
}

SyncOutcome RecordSpool::forward(HistoryStore& store) {
  SyncOutcome outcome;
  // Records that stay in the spool for now although later ones go on; by kind, by spool id.
  std::set<std::int64_t> passed_runs;
  std::set<std::int64_t> passed_flashes;
  const auto finish = [&](std::optional<HistoryError> why) {
    outcome.error = std::move(why);
    // A count the spool cannot give is no "nothing waits": it is the sync's error.
    auto left = waiting();
    outcome.waiting = left ? left.value() : 0;
    if (!left && !outcome.error)
      outcome.error = left.error();
    auto aside = set_aside();
    outcome.set_aside = aside ? aside.value() : 0;
    if (!aside && !outcome.error)
      outcome.error = aside.error();
    return outcome;
  };
  // Sends one record: nothing, or the passing failure that must stop forwarding.
  const auto send = [&](const auto& record, auto&& write, auto&& remove,
                        std::set<std::int64_t>& passed) -> std::optional<HistoryError> {
    // Written first, removed after: a record whose removal is lost is found by its uid next
    // time and not written again. Should another program forward the same record meanwhile,
    // the store's one record per uid refuses whichever copy comes second (and that copy's
    // forwarder takes the first for its own), so a run whose steps were removed under its
    // reader never lands half.
    HistoryResult<std::int64_t> sent = write();
    if (!sent && sent.error().kind != HistoryErrorKind::Refused)
      return sent.error();
    if (sent) {
      ++outcome.forwarded;
    } else if (auto kept = set_aside(record, sent.error()); !kept) {
      outcome.left_behind = kept.error();
      passed.insert(record.id);
      return std::nullopt;
    } else {
      outcome.refused.push_back({record.uid, sent.error().message});
    }
    // Removing a record must not stop the rest: on a full disk the spool may not shrink, but
    // the store can still take every record.
    if (auto removed = remove(); !removed) {
      outcome.left_behind = removed.error();
      passed.insert(record.id);
    }
    return std::nullopt;
  };
  // Runs and flashes go in the order they were taken, as the spool's own ids and times tell.
  for (;;) {
    auto run = Oldest(&HistoryStore::query_runs, *spool_, passed_runs);
    if (!run)
      return finish(run.error());
    auto flash = Oldest(&HistoryStore::query_flashes, *spool_, passed_flashes);
    if (!flash)
      return finish(flash.error());
    const bool run_first =
        run.value() && (!flash.value() || run.value()->finished <= flash.value()->finished);
    if (!run.value() && !flash.value())
      return finish(std::nullopt);
    std::optional<HistoryError> stopped;
    if (run_first) {
      const SelfTestRun& record = *run.value();
      stopped = send(
          record,
          [&] {
            const std::unique_ptr<StepSource> steps = spool_->stored_steps(record.id);
            return store.record_run(record, *steps);
          },
          [&] { return spool_->remove_run(record.id); }, passed_runs);
    } else {
      const FlashRecord& record = *flash.value();
      stopped = send(
          record, [&] { return store.record_flash(record); },
          [&] { return spool_->remove_flash(record.id); }, passed_flashes);
    }
    if (stopped)
      return finish(stopped);
  }
}
