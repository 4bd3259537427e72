// The spool against both backends when forwarding meets trouble: a record the store refuses for
// good, a store that fails for a while, several forwarders at once, and a disk with no room left.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "history/history_store.h"
#include "history/history_writer.h"
#include "history/record_spool.h"
#include "history/sql_history_store.h"
#include "history/sqlite_db.h"
#include "tests/support/history_places.h"
#include "tests/support/history_store_fixture.h"

namespace {

namespace fs = std::filesystem;

// A file layer over SQLite's own that, while the disk is full, lets no file under one folder
// grow, as a full disk does: writes within a file's size, and removing files, still go.
class FullDisk {
 public:
  explicit FullDisk(std::string folder) {
    // As SQLite names files to its layer: the system's separators.
    folder_ = (fs::path(folder) / "").make_preferred().string();
    full_ = false;
    every_write_ = false;
    real_ = sqlite3_vfs_find(nullptr);
    layer_ = *real_;
    layer_.zName = "tv7r45-full-disk";
    layer_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    layer_.pNext = nullptr;
    layer_.xOpen = &Open;
    sqlite3_vfs_register(&layer_, 1);
  }
  ~FullDisk() { sqlite3_vfs_unregister(&layer_); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // every_write: no write goes at all, as a disk that fails would have it.
  void fill(bool every_write = false) {
    every_write_ = every_write;
    full_ = true;
  }
  void clear() { full_ = false; }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool watched;
  };

  static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* own = reinterpret_cast<File*>(file);
    own->real = reinterpret_cast<sqlite3_file*>(own + 1);
    own->watched = name != nullptr && fs::path(name).make_preferred().string().starts_with(folder_);
    own->base.pMethods = nullptr;
    const int code = real_->xOpen(real_, name, own->real, flags, out_flags);
    if (own->real->pMethods != nullptr) {
      methods_ = *own->real->pMethods;
      methods_.xClose = [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); };
      methods_.xRead = [](sqlite3_file* f, void* data, int amount, sqlite3_int64 at) {
        return Real(f)->pMethods->xRead(Real(f), data, amount, at);
      };
      methods_.xWrite = &Write;
      methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return Real(f)->pMethods->xTruncate(Real(f), size);
      };
      methods_.xSync = [](sqlite3_file* f, int how) {
        return Real(f)->pMethods->xSync(Real(f), how);
      };
      methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return Real(f)->pMethods->xFileSize(Real(f), size);
      };
      methods_.xLock = [](sqlite3_file* f, int level) {
        return Real(f)->pMethods->xLock(Real(f), level);
      };
      methods_.xUnlock = [](sqlite3_file* f, int level) {
        return Real(f)->pMethods->xUnlock(Real(f), level);
      };
      methods_.xCheckReservedLock = [](sqlite3_file* f, int* held) {
        return Real(f)->pMethods->xCheckReservedLock(Real(f), held);
      };
      methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return Real(f)->pMethods->xFileControl(Real(f), op, arg);
      };
      methods_.xSectorSize = [](sqlite3_file* f) {
        return Real(f)->pMethods->xSectorSize(Real(f));
      };
      methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
        return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
      };
      methods_.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** at) {
        return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, at);
      };
      methods_.xShmLock = [](sqlite3_file* f, int offset, int count, int how) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, count, how);
      };
      methods_.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
      methods_.xShmUnmap = [](sqlite3_file* f, int remove) {
        return Real(f)->pMethods->xShmUnmap(Real(f), remove);
      };
      // Read through mapped memory would pass by the writes this layer watches: none.
      methods_.iVersion = std::min(methods_.iVersion, 2);
      own->base.pMethods = &methods_;
    }
    return code;
  }

  static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 at) {
    const auto* own = reinterpret_cast<File*>(file);
    sqlite3_int64 size = 0;
    if (own->watched && full_ &&
        (every_write_ ||
         (own->real->pMethods->xFileSize(own->real, &size) == SQLITE_OK && at + amount > size)))
      return SQLITE_FULL;
    return own->real->pMethods->xWrite(own->real, data, amount, at);
  }

  static inline std::string folder_;
  static inline std::atomic<bool> full_ = false;
  static inline std::atomic<bool> every_write_ = false;
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs layer_{};
  static inline sqlite3_io_methods methods_{};
};

// What a store refuses for good, and what it fails on only for a while, in records whose serial
// says so: a PostgreSQL server refuses bytes that are not UTF-8 of itself; a SQLite file takes
// any, so rules of the store's owner stand in for the refusal there.
struct Refusals {
  std::string refused;  // the serial of a record refused for good
  std::string words;    // what the store's reason says
};

Refusals MakeRefusals(HistoryBackend backend, SqlConnection& raw) {
  if (backend == HistoryBackend::PostgreSQL)
    return {"TV\xFF", "invalid byte sequence"};
  const SqlStatus status = raw.exec(
      "CREATE TRIGGER refuse_run BEFORE INSERT ON runs WHEN NEW.usb_serial = 'REFUSED' "
      "BEGIN SELECT RAISE(ABORT, 'the serial is refused here'); END;"
      "CREATE TRIGGER refuse_flash BEFORE INSERT ON flashes WHEN NEW.serial = 'REFUSED' "
      "BEGIN SELECT RAISE(ABORT, 'the serial is refused here'); END");
  EXPECT_TRUE(status.ok()) << status.message;
  return {"REFUSED", "the serial is refused here"};
}

std::vector<std::string> RunUids(HistoryStore& store) {
  HistoryQuery query;
  query.oldest_first = true;
  auto runs = store.query_runs(query);
  EXPECT_TRUE(runs.ok()) << runs.error().message;
  std::vector<std::string> uids;
  if (!runs)
    return uids;
  for (const SelfTestRun& run : runs.value())
    uids.push_back(run.uid);
  return uids;
}

// A run at minute `minute` of the morning, with a uid of its own.
SelfTestRun RunAt(int minute, std::string serial = "TV0042") {
  SelfTestRun run = MakeRun("DUT-" + std::to_string(minute),
                            At("2026-03-01T08:00:00Z") + std::chrono::minutes(minute),
                            RunResult::Pass, false, minute);
  run.usb_serial = std::move(serial);
  run.uid = MakeRecordUid();
  return run;
}

void Spool(const HistoryPlace& place, const std::string& folder,
           const std::vector<SelfTestRun>& runs, const std::vector<FlashRecord>& flashes = {}) {
  auto spool = RecordSpool::Open(place.uri(), folder);
  ASSERT_TRUE(spool.ok()) << spool.error().message;
  for (const SelfTestRun& run : runs)
    ASSERT_TRUE(spool.value()->keep(run).ok());
  for (const FlashRecord& flash : flashes)
    ASSERT_TRUE(spool.value()->keep(flash).ok());
}

// The set-aside file of the spool for place, opened as the history store it is.
std::unique_ptr<HistoryStore> OpenSetAside(const HistoryPlace& place, const std::string& folder) {
  auto spool = RecordSpool::Open(place.uri(), folder);
  EXPECT_TRUE(spool.ok()) << spool.error().message;
  fs::path path = spool.value()->location();
  path.replace_extension();
  path += std::string(kSetAsideSuffix);
  auto store = OpenHistoryStore(path.string());
  EXPECT_TRUE(store.ok()) << store.error().message;
  return store.ok() ? std::move(store.value()) : nullptr;
}

// Records the store refuses for good are set aside whole with its reason, and those after them
// still go: in a sync, and when a station writes its next record.
TEST_P(HistoryStoreTest, RefusedRecords_SetAsideWithReason_TheRestGoes) {
  TempFolder folder;
  auto target = Open(*place_);
  ASSERT_TRUE(target);
  const Refusals refusals = MakeRefusals(GetParam(), place_->raw());
  const SelfTestRun first = RunAt(1);
  const SelfTestRun refused_run = RunAt(2, refusals.refused);
  FlashRecord refused_flash = MakeFlash("DUT-F", At("2026-03-01T08:02:30Z"), FlashResult::Failed);
  refused_flash.serial = refusals.refused;
  refused_flash.uid = MakeRecordUid();
  const SelfTestRun second = RunAt(3);
  Spool(*place_, folder.path(), {first, refused_run, second}, {refused_flash});

  HistoryWriter writer(true, place_->uri(), folder.path());
  const SyncOutcome sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  EXPECT_EQ(sent.forwarded, 2u);
  EXPECT_EQ(sent.waiting, 0u);
  EXPECT_EQ(sent.set_aside, 2u);
  ASSERT_EQ(sent.refused.size(), 2u);
  EXPECT_EQ(sent.refused[0].uid, refused_run.uid);
  EXPECT_EQ(sent.refused[1].uid, refused_flash.uid);
  for (const Refusal& refusal : sent.refused)
    EXPECT_NE(refusal.reason.find(refusals.words), std::string::npos) << refusal.reason;
  EXPECT_EQ(RunUids(*target), (std::vector<std::string>{first.uid, second.uid}));

  // Set aside whole, each with the store's reason beside it.
  auto aside = OpenSetAside(*place_, folder.path());
  ASSERT_TRUE(aside);
  auto runs = aside->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  SelfTestRun kept = refused_run;
  kept.id = runs.value()[0].id;
  EXPECT_EQ(runs.value()[0], kept);
  auto flashes = aside->query_flashes({});
  ASSERT_TRUE(flashes.ok());
  ASSERT_EQ(flashes.value().size(), 1u);
  EXPECT_EQ(flashes.value()[0].uid, refused_flash.uid);
  SqlStatus status;
  fs::path aside_file = RecordSpool::Open(place_->uri(), folder.path()).value()->location();
  aside_file.replace_extension();
  aside_file += std::string(kSetAsideSuffix);
  auto reasons_db = SqliteConnection::Open(aside_file.string(), status);
  ASSERT_TRUE(reasons_db) << status.message;
  std::vector<std::string> reasons;
  status = reasons_db->query("SELECT kind || ': ' || reason FROM set_aside ORDER BY kind", {},
                             [&](const SqlRow& row) { reasons.push_back(row.text(0)); });
  ASSERT_TRUE(status.ok()) << status.message;
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_TRUE(reasons[0].starts_with("flash: ")) << reasons[0];
  EXPECT_NE(reasons[1].find(refusals.words), std::string::npos) << reasons[1];

  // Nothing more to send, nothing set aside twice; and a station's next records go to the store
  // although one it wrote just before was refused.
  EXPECT_EQ(writer.sync().forwarded, 0u);
  const SelfTestRun refused_now = RunAt(4, refusals.refused);
  const SelfTestRun next = RunAt(5);
  EXPECT_EQ(writer.record(refused_now).fate, RecordFate::Spooled);
  const RecordOutcome written = writer.record(next);
  EXPECT_EQ(written.fate, RecordFate::Kept) << written.message;
  EXPECT_EQ(written.set_aside, 3u);
  EXPECT_EQ(writer.set_aside(), 3u);
  const auto counted = RecordSpool::SetAside(place_->uri(), folder.path());
  ASSERT_TRUE(counted.ok()) << counted.error().message;
  EXPECT_EQ(counted.value(), 3u);
  EXPECT_EQ(RunUids(*target), (std::vector<std::string>{first.uid, second.uid, next.uid}));
}

// A store that fails for a while (a lock, a server going down): forwarding stops there and what
// waits keeps its order, to go once, in order, when the store takes writes again.
TEST_P(HistoryStoreTest, PassingFailure_StopsInOrder_ThenEachGoesOnce) {
  TempFolder folder;
  auto target = Open(*place_);
  ASSERT_TRUE(target);
  const SelfTestRun first = RunAt(1);
  const SelfTestRun failing = RunAt(2, "PASSING");
  const SelfTestRun last = RunAt(3);
  Spool(*place_, folder.path(), {first, failing, last});

  std::optional<FullDisk> full_disk;
  std::size_t sent_before = 1;
  if (GetParam() == HistoryBackend::PostgreSQL) {
    // As a server that is shutting down answers, for the one record.
    const SqlStatus status = place_->raw().exec(
        "CREATE FUNCTION going_down() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF NEW.usb_serial = 'PASSING' THEN "
        "RAISE EXCEPTION 'the server is shutting down' USING ERRCODE = '57P01'; END IF; "
        "RETURN NEW; END $$;"
        "CREATE TRIGGER going_down BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION "
        "going_down()");
    ASSERT_TRUE(status.ok()) << status.message;
  } else {
    // The store's disk failing: nothing goes.
    full_disk.emplace(fs::path(place_->uri()).parent_path().string());
    full_disk->fill(true);
    sent_before = 0;
  }
  HistoryWriter writer(true, place_->uri(), folder.path());
  SyncOutcome sent = writer.sync();
  ASSERT_TRUE(sent.error);
  EXPECT_EQ(sent.error->kind, HistoryErrorKind::WriteFailed) << sent.error->message;
  EXPECT_EQ(sent.forwarded, sent_before);
  EXPECT_EQ(sent.waiting, 3u - sent_before);
  EXPECT_EQ(sent.set_aside, 0u);
  EXPECT_EQ(RunUids(*target).size(), sent_before);

  if (full_disk)
    full_disk->clear();
  else
    ASSERT_TRUE(place_->raw().exec("DROP TRIGGER going_down ON runs").ok());
  sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  EXPECT_EQ(sent.waiting, 0u);
  EXPECT_EQ(RunUids(*target), (std::vector<std::string>{first.uid, failing.uid, last.uid}));
}

// Four forwarders of one spool at once (four `history sync`, or a window and a sync): each record
// lands once, and none of them fails for a record another sent first.
TEST_P(HistoryStoreTest, ConcurrentForwarders_EachRecordOnce_NoneFails) {
  TempFolder folder;
  auto target = Open(*place_);
  ASSERT_TRUE(target);
  constexpr int kRecords = 24;
  std::vector<SelfTestRun> runs;
  for (int minute = 1; minute <= kRecords; ++minute)
    runs.push_back(RunAt(minute));
  Spool(*place_, folder.path(), runs);

  constexpr std::size_t kForwarders = 4;
  std::array<SyncOutcome, kForwarders> outcomes;
  std::vector<std::thread> forwarders;
  std::atomic<std::size_t> ready = 0;
  for (std::size_t i = 0; i < kForwarders; ++i) {
    forwarders.emplace_back([&, i] {
      HistoryWriter writer(true, place_->uri(), folder.path());
      (void)writer.waiting();
      ++ready;
      while (ready < kForwarders)
        std::this_thread::yield();
      outcomes[i] = writer.sync();
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  for (const SyncOutcome& outcome : outcomes) {
    EXPECT_FALSE(outcome.error) << outcome.error->message;
    EXPECT_FALSE(outcome.left_behind) << outcome.left_behind->message;
  }
  std::vector<std::string> expected;
  for (const SelfTestRun& run : runs)
    expected.push_back(run.uid);
  EXPECT_EQ(RunUids(*target), expected);
  const auto left = RecordSpool::Waiting(place_->uri(), folder.path());
  ASSERT_TRUE(left.ok()) << left.error().message;
  EXPECT_EQ(left.value(), 0u);
}

// A spool on a disk with no room left: it cannot shrink, but the store still gets every record,
// once; the spool lets them go once there is room again.
TEST_P(HistoryStoreTest, SpoolOnAFullDisk_SendsEveryRecordOnce) {
  TempFolder folder;
  auto target = Open(*place_);
  ASSERT_TRUE(target);
  const std::vector<SelfTestRun> runs{RunAt(1), RunAt(2), RunAt(3)};
  FlashRecord flash = MakeFlash("DUT-F", At("2026-03-01T08:02:30Z"), FlashResult::Verified);
  flash.uid = MakeRecordUid();
  Spool(*place_, folder.path(), runs, {flash});
  std::vector<std::string> expected;
  for (const SelfTestRun& run : runs)
    expected.push_back(run.uid);

  FullDisk disk(folder.path());
  disk.fill();
  {
    HistoryWriter writer(true, place_->uri(), folder.path());
    const SyncOutcome sent = writer.sync();
    EXPECT_FALSE(sent.error) << sent.error->message;
    EXPECT_EQ(sent.forwarded, 4u);
    ASSERT_TRUE(sent.left_behind);
    EXPECT_NE(sent.left_behind->message.find("no space"), std::string::npos)
        << sent.left_behind->message;
  }
  EXPECT_EQ(RunUids(*target), expected);
  auto flashes = target->query_flashes({});
  ASSERT_TRUE(flashes.ok());
  EXPECT_EQ(flashes.value().size(), 1u);

  disk.clear();
  HistoryWriter writer(true, place_->uri(), folder.path());
  const SyncOutcome sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  EXPECT_FALSE(sent.left_behind) << sent.left_behind->message;
  EXPECT_EQ(sent.waiting, 0u);
  EXPECT_EQ(RunUids(*target), expected);
  flashes = target->query_flashes({});
  ASSERT_TRUE(flashes.ok());
  EXPECT_EQ(flashes.value().size(), 1u);
}

}  // namespace
