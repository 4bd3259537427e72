// The history store against both backends: records kept whole, queries, schema versions, the
// spool, and the errors an operator must be told about.
#include "history/history_store.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/iso_time.h"
#include "history/details_depth.h"
#include "history/history_writer.h"
#include "history/record_spool.h"
#include "history/sqlite_db.h"
#include "tests/support/history_places.h"
#include "tests/support/history_store_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::milliseconds;

// Each record is compared as a whole, so a field that a backend drops, rounds or changes fails the
// test without a check of its own.
TEST_P(HistoryStoreTest, RecordedRunsAndFlashes_ReadBackEqual_NewestFirst) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // The start has a fraction of a second, which must come back to the millisecond.
  SelfTestRun full = MakeRun("DUT-1", At("2026-03-01T08:00:00.125Z"), RunResult::Fail);
  full.firmware = FirmwareKind::UnmarkedApplication;
  full.note = "paused at step 9, resumed";
  // Quotes, a line break and, below, Cyrillic letters check that text is neither cut nor changed
  // on its way through SQL.
  full.findings.push_back({"summary", "one line, \"quoted\"\nand a break", "[]"});
  full.operator_name = "Петрова";
  full.slot = "pci-0000:00:14.0-usb-0:3:1.0";
  // An attempt that comes with the record is kept as it is, although this is the first run of the
  // unit in the store.
  full.attempt = 2;
  // The opposite of the full run: no unit, no boot version, no serial number. Absent values must
  // come back absent and not as empty text.
  SelfTestRun bare = MakeRun(std::nullopt, At("2026-03-01T09:00:00Z"), RunResult::Pass, true);
  bare.firmware = FirmwareKind::Bootloader;
  bare.boot_version.reset();
  bare.usb_serial.reset();
  bare.steps.clear();
  // Repetition 2, step 23, with no measured values: unset readings have to stay distinct from
  // readings of 0.
  bare.steps.push_back({2, 23, "", "", StepVerdict::Pass, {}, {}, {}, {}, {}});

  // The store chooses the ids. They are copied into the originals, hence the pointers, so that the
  // comparisons below can cover the id as well.
  for (SelfTestRun* run : {&full, &bare}) {
    auto id = store->record_run(*run);
    ASSERT_TRUE(id.ok()) << id.error().message;
    run->id = id.value();
  }
  auto runs = store->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 2u);
  // The run of 09:00 comes before the one of 08:00, although it was also written later;
  // Query_FiltersOrderAndLimit has the case of equal starts.
  EXPECT_EQ(runs.value()[0], bare);
  EXPECT_EQ(runs.value()[1], full);

  FlashRecord flashed = MakeFlash("DUT-1", At("2026-03-01T07:00:00Z"), FlashResult::Verified);
  flashed.operator_name = "Петрова";
  flashed.slot = "fixture 3";
  flashed.attempt = 1;
  FlashRecord failed = MakeFlash(std::nullopt, At("2026-03-01T07:30:00Z"), FlashResult::Failed);
  failed.serial.reset();
  failed.found_version.reset();
  failed.simulated = true;
  failed.message = "the board did not come back after the upload";
  for (FlashRecord* flash : {&flashed, &failed}) {
    auto id = store->record_flash(*flash);
    ASSERT_TRUE(id.ok()) << id.error().message;
    flash->id = id.value();
  }
  auto flashes = store->query_flashes({});
  ASSERT_TRUE(flashes.ok()) << flashes.error().message;
  // The failed flash started at 07:30, the verified one at 07:00, so newest first reverses the
  // order in which they were written.
  EXPECT_EQ(flashes.value(), (std::vector<FlashRecord>{failed, flashed}));

  HistoryQuery by_dut;
  by_dut.dut_id = "DUT-1";
  flashes = store->query_flashes(by_dut);
  ASSERT_TRUE(flashes.ok());
  // The flash without a unit must not match a query for one.
  EXPECT_EQ(flashes.value(), std::vector<FlashRecord>{flashed});
}

TEST_P(HistoryStoreTest, Query_FiltersOrderAndLimit) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // settle_ms carries each run's number.
  const std::array stored{
      MakeRun("A", At("2026-01-01T10:00:00Z"), RunResult::Pass, false, 1),
      MakeRun("B", At("2026-01-02T10:00:00Z"), RunResult::Fail, false, 2),
      MakeRun("A", At("2026-01-03T10:00:00Z"), RunResult::Fail, true, 3),
      MakeRun(std::nullopt, At("2026-01-04T10:00:00Z"), RunResult::Aborted, false, 4),
      MakeRun("A", At("2026-01-05T10:00:00Z"), RunResult::Pass, false, 5),
      // Started at the same moment as run 5: the later record comes first.
      MakeRun("C", At("2026-01-05T10:00:00Z"), RunResult::Pass, false, 6),
  };
  for (const SelfTestRun& run : stored)
    ASSERT_TRUE(store->record_run(run).ok());

  // The expected run numbers are listed in the expected order, so one comparison checks both the
  // filter and the sorting.
  struct Case {
    const char* name;
    HistoryQuery query;
    std::vector<int> runs;
  };
  const auto since = [](const char* iso) { return std::optional(At(iso)); };
  // Run 3 starts exactly at the bound of the inclusive case and is still in it. The largest size_t
  // must act as no limit instead of wrapping to a small or negative number in SQL. With all
  // filters set, unit A leaves 1, 3 and 5; the start drops 1, and 3 is both failed and simulated,
  // which leaves 5.
  const std::vector<Case> cases{
      {"everything", {}, {6, 5, 4, 3, 2, 1}},
      {"one unit", {.dut_id = "A"}, {5, 3, 1}},
      {"unknown unit", {.dut_id = "Z"}, {}},
      {"since a start, inclusive", {.since = since("2026-01-03T10:00:00Z")}, {6, 5, 4, 3}},
      {"one result", {.result = "fail"}, {3, 2}},
      {"aborted", {.result = "aborted"}, {4}},
      {"limit", {.limit = 2}, {6, 5}},
      {"limit past any count",
       {.limit = std::numeric_limits<std::size_t>::max()},
       {6, 5, 4, 3, 2, 1}},
      {"no simulated", {.dut_id = "A", .no_simulated = true}, {5, 1}},
      {"all filters",
       {.dut_id = "A",
        .since = since("2026-01-02"),
        .result = "pass",
        .limit = 1,
        .no_simulated = true},
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runs = store->query_runs(c.query);
    ASSERT_TRUE(runs.ok()) << runs.error().message;
    std::vector<int> numbers;
    for (const SelfTestRun& run : runs.value()) {
      // Run numbers begin at 1 and the array at 0, hence the minus one in the lookup below.
      numbers.push_back(static_cast<int>(run.settle_ms));
      // Each run comes with its own steps, in order.
      ASSERT_EQ(run.steps, stored[static_cast<std::size_t>(run.settle_ms - 1)].steps);
    }
    EXPECT_EQ(numbers, c.runs);
  }
}

// A mistyped result word must be an error: an empty list would read as if no such runs existed.
TEST_P(HistoryStoreTest, Query_UnknownResultWord_IsRefusedWithTheWordsThatExist) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  auto runs = store->query_runs({.result = "passed"});
  ASSERT_FALSE(runs.ok());
  EXPECT_EQ(runs.error().kind, HistoryErrorKind::BadQuery);
  EXPECT_NE(runs.error().message.find("pass, fail, aborted"), std::string::npos);
  // The word "pass" is good for runs but not for flashes, which have their own set of results.
  auto flashes = store->query_flashes({.result = "pass"});
  ASSERT_FALSE(flashes.ok());
  EXPECT_NE(flashes.error().message.find("verified, failed, aborted"), std::string::npos);
}

TEST_P(HistoryStoreTest, AbortedRun_IsKeptAsAborted_WithTheStepsItDid) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  SelfTestRun run = MakeRun("DUT-9", At("2026-02-02T12:00:00Z"), RunResult::Aborted);
  // Five steps are left, which fits the note that the run stopped at step 6. The store must
  // neither fill up the rest of the plan nor refuse the short run.
  run.steps.resize(5);
  run.note = "stopped by the operator at step 6";
  auto id = store->record_run(run);
  ASSERT_TRUE(id.ok()) << id.error().message;
  run.id = id.value();
  run.attempt = 1;  // counted by the store: the unit's first run

  auto runs = store->query_runs({.result = "aborted"});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  EXPECT_EQ(runs.value(), std::vector<SelfTestRun>{run});
  // A run that was broken off must not turn up among the passes, even if the steps it did had
  // passed.
  runs = store->query_runs({.result = "pass"});
  ASSERT_TRUE(runs.ok());
  EXPECT_TRUE(runs.value().empty());
}

// Details are read back through a parser that nests as deep as they do: the store keeps them only
// as deep as the history's limit, and says so in their place beyond it.
TEST_P(HistoryStoreTest, DetailsNestedTooDeep_StoredCut_ShallowOnesKept) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // Gives valid JSON of the wanted depth: nested(3) is [[[]]].
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  SelfTestRun run = MakeRun("DUT-5", At("2026-02-03T12:00:00Z"), RunResult::Fail);
  // One finding sits exactly on the limit and must come back unchanged. The other is 400,000
  // characters of brackets, far past it.
  run.findings = {{"deep", "at the limit", nested(kDetailsMaxDepth)},
                  {"deeper", "past it", nested(200'000)}};
  auto id = store->record_run(run);
  ASSERT_TRUE(id.ok()) << id.error().message;
  auto runs = store->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  const std::vector<FindingRecord>& kept = runs.value()[0].findings;
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].details_json, nested(kDetailsMaxDepth));
  // The stored text has to be what BoundedDetails makes of the input. The depth check after it
  // does not depend on that function's wording, and holds the rule that matters to the parser.
  EXPECT_EQ(kept[1].details_json, BoundedDetails(nested(200'000)));
  EXPECT_LE(JsonNestingDepth(kept[1].details_json), kDetailsMaxDepth);
}

// A key column that numbers itself, as each backend spells it.
std::string IdColumn(SqlDialect dialect) {
  // In SQLite an INTEGER PRIMARY KEY is the row's own 64-bit number and is filled in when left
  // out. PostgreSQL needs the identity clause for that, and BIGINT for the same range.
  return dialect == SqlDialect::SQLite ? "INTEGER PRIMARY KEY"
                                       : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
}

// The first schema as the first program wrote it, with one run of two steps and one flash.
std::string FirstVersionStore(SqlDialect dialect) {
  // The two step rows name run 1, which relies on the run being the first row of a fresh table.
  // The reading 4294967295 is the largest 32-bit unsigned value and would not fit PostgreSQL's
  // signed INTEGER, so those columns are BIGINT. This text describes an old format: it must not
  // follow later changes of the schema.
  const std::string id = IdColumn(dialect);
  return "CREATE TABLE schema_version (version INTEGER NOT NULL);"
         "INSERT INTO schema_version (version) VALUES (1);"
         "CREATE TABLE runs (id " +
         id +
         ", station TEXT NOT NULL, program_version TEXT NOT NULL,"
         " board_path TEXT NOT NULL, firmware TEXT NOT NULL, app_version TEXT NOT NULL,"
         " boot_version TEXT, usb_serial TEXT, dut_id TEXT, simulated INTEGER NOT NULL,"
         " started TEXT NOT NULL, finished TEXT NOT NULL, settle_ms BIGINT NOT NULL,"
         " result TEXT NOT NULL);"
         "CREATE TABLE steps (run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,"
         " seq INTEGER NOT NULL, repetition INTEGER NOT NULL, n INTEGER NOT NULL,"
         " output TEXT NOT NULL, input TEXT NOT NULL, result TEXT NOT NULL, rest1 BIGINT,"
         " rest2 BIGINT, active1 BIGINT, active2 BIGINT, PRIMARY KEY (run_id, seq));"
         "CREATE TABLE flashes (id " +
         id +
         ", station TEXT NOT NULL, program_version TEXT NOT NULL,"
         " board_path TEXT NOT NULL, serial TEXT, simulated INTEGER NOT NULL,"
         " started TEXT NOT NULL, finished TEXT NOT NULL, image_size BIGINT NOT NULL,"
         " image_sha256 TEXT NOT NULL, expected_version TEXT NOT NULL, found_version TEXT,"
         " result TEXT NOT NULL, duration_ms BIGINT NOT NULL, message TEXT NOT NULL);"
         "INSERT INTO runs (station, program_version, board_path, firmware, app_version,"
         " boot_version, usb_serial, dut_id, simulated, started, finished, settle_ms, result)"
         " VALUES ('old-bench', '2.5.0', '/dev/hidraw1', 'application', '4.10', NULL, 'TV1',"
         " 'DUT-OLD', 0, '2025-12-01T10:00:00.000Z', '2025-12-01T10:00:12.000Z', 200, 'fail');"
         "INSERT INTO steps VALUES (1, 1, 1, 1, 'O1', 'I1', 'pass', 4294967295, 65535, 1, NULL);"
         "INSERT INTO steps VALUES (1, 2, 1, 2, 'O2', 'I2', 'fail', 0, 0, NULL, NULL);"
         "INSERT INTO flashes (station, program_version, board_path, serial, simulated, started,"
         " finished, image_size, image_sha256, expected_version, found_version, result,"
         " duration_ms, message) VALUES ('old-bench', '2.5.0', '/dev/hidraw1', 'TV1', 0,"
         " '2025-12-01T09:00:00.000Z', '2025-12-01T09:00:08.000Z', 1024, 'ab', '4.10', '4.10',"
         " 'verified', 8000, 'ok');";
}

// The old tables are made by plain SQL before any store is opened, so the first Open finds a
// version 1 store and has to bring it through every later version.
TEST_P(HistoryStoreTest, FirstSchemaVersion_IsMigrated_DataKept) {
  ASSERT_TRUE(place_->raw().exec(FirstVersionStore(place_->raw().dialect())).ok());
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  EXPECT_EQ(SchemaVersion(*place_), kHistorySchemaVersion);

  auto runs = store->query_runs({.dut_id = "DUT-OLD"});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  const SelfTestRun& old = runs.value()[0];
  EXPECT_EQ(old.station, "old-bench");
  EXPECT_EQ(old.result, RunResult::Fail);
  EXPECT_EQ(old.started, At("2025-12-01T10:00:00Z"));
  // NULL in the old row and columns that version 1 did not have must both read as absent.
  EXPECT_FALSE(old.boot_version);
  EXPECT_FALSE(old.note);
  EXPECT_TRUE(old.findings.empty());
  // Two step numbers: a run of the plan, once; made before records had their own ids.
  EXPECT_EQ(old.coverage, RunCoverage::Plan);
  EXPECT_EQ(old.repetitions, 1);
  EXPECT_TRUE(old.uid.empty());
  EXPECT_FALSE(old.program);
  // The second step has readings of 0 and the first a NULL: 0 must stay a value and NULL must
  // become nullopt. The first reading checks that all 32 bits survive.
  const std::vector<TestStepRecord> steps{
      {1, 1, "O1", "I1", StepVerdict::Pass, 0xFFFFFFFFu, 0xFFFFu, 1u, std::nullopt, {}},
      {1, 2, "O2", "I2", StepVerdict::Fail, 0u, 0u, std::nullopt, std::nullopt, {}}};
  EXPECT_EQ(old.steps, steps);
  auto flashes = store->query_flashes({});
  ASSERT_TRUE(flashes.ok()) << flashes.error().message;
  ASSERT_EQ(flashes.value().size(), 1u);
  EXPECT_EQ(flashes.value()[0].expected_version, "4.10");
  // The first version's flashes table has no column for the unit, so nothing can be known here.
  EXPECT_FALSE(flashes.value()[0].dut_id);

  // What the second version added works on the migrated store.
  SelfTestRun run = MakeRun("DUT-OLD", At("2026-01-01T00:00:00Z"), RunResult::Fail);
  run.note = "after the update";
  auto id = store->record_run(run);
  ASSERT_TRUE(id.ok()) << id.error().message;
  // The new run started after the one from December 2025, so the newest single run of the unit is
  // the one just recorded.
  runs = store->query_runs({.dut_id = "DUT-OLD", .limit = 1});
  ASSERT_TRUE(runs.ok());
  run.id = id.value();
  run.attempt = 2;  // after the run the first version kept
  EXPECT_EQ(runs.value(), std::vector<SelfTestRun>{run});

  // Opening again finds nothing to do.
  EXPECT_TRUE(Open(*place_));
  EXPECT_EQ(SchemaVersion(*place_), kHistorySchemaVersion);
}

// Takes a store of this version back to an older one, undoing each step after it.
void TakeBackToVersion(SqlConnection& db, int version) {
  // Raising the schema version stops the build here until its undo step has been thought about;
  // without one, the migration tests would start from a store that only claims to be older.
  static_assert(kHistorySchemaVersion == 6, "undo the newest step here too");
  // Version 6: the views judge more words and attempts are filled in; its views serve as
  // version 5's, and the attempts it filled stay.
  // Version 5: the read contract's views, the findings' lines and keys, the failed steps' index.
  if (version < 5) {
    for (const char* sql :
         {"DROP VIEW finding_pins", "DROP VIEW run_findings", "DROP VIEW failed_steps",
          "DROP VIEW unit_verdicts", "DROP VIEW run_overview", "DROP TABLE finding_lines",
          "DROP INDEX steps_failed", "ALTER TABLE findings DROP COLUMN line_key"})
      ASSERT_TRUE(db.exec(sql).ok()) << sql;
  }
  // Version 4: who made a record, where, which attempt.
  for (const char* table : {"runs", "flashes"}) {
    // Version 3 loses these columns, while versions 4 and 5 keep them. With the block above this
    // gives three outcomes: 5 changes no table, 4 loses what version 5 added, 3 loses both sets.
    // Nothing older is undone, so 3 is the lowest version this function can really produce.
    for (const char* column : {"operator_name", "slot", "attempt"}) {
      if (version >= 4)
        break;
      // Neither backend takes a column name as a bound parameter, so the statement is put together
      // from the fixed names above.
      const std::string sql = std::string("ALTER TABLE ") + table + " DROP COLUMN " + column;
      ASSERT_TRUE(db.exec(sql).ok()) << sql;
    }
  }
  // The number is changed last, once the tables match it. The next Open reads it to decide which
  // steps to run. A failed ASSERT leaves only this function, so callers have to check HasFailure()
  // before they go on.
  ASSERT_TRUE(db.exec("UPDATE schema_version SET version = " + std::to_string(version)).ok());
}

// Takes a store of this version back to the one before.
void TakeBackToPreviousVersion(SqlConnection& db) {
  // From version 6 this gives 5, for which TakeBackToVersion changes only the version number.
  TakeBackToVersion(db, kHistorySchemaVersion - 1);
}

TEST_P(HistoryStoreTest, PreviousSchemaVersion_IsMigrated_OldRunsCountTheirAttempt) {
  SelfTestRun old_run = MakeRun("DUT-P", At("2026-02-01T08:00:00Z"), RunResult::Pass);
  old_run.uid = MakeRecordUid();
  FlashRecord old_flash = MakeFlash("DUT-P", At("2026-02-01T07:00:00Z"), FlashResult::Verified);
  {
    // The block closes the store before its tables are changed through the raw connection.
    auto store = Open(*place_);
    ASSERT_TRUE(store);
    auto run_id = store->record_run(old_run);
    auto flash_id = store->record_flash(old_flash);
    ASSERT_TRUE(run_id.ok() && flash_id.ok());
    old_run.id = run_id.value();
    old_flash.id = flash_id.value();
  }
  // The version before records said who made them, where, and which attempt they were.
  TakeBackToVersion(place_->raw(), 3);
  // A failure inside the helper does not end this test by itself; going on would test a store that
  // is only half taken back.
  ASSERT_FALSE(HasFailure());

  // This Open does the migration from version 3, and the records written before it have to come
  // through it.
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  EXPECT_EQ(SchemaVersion(*place_), kHistorySchemaVersion);
  auto runs = store->query_runs({});
  auto flashes = store->query_flashes({});
  ASSERT_TRUE(runs.ok() && flashes.ok());
  // The unit's run is its first; a flash made outside a station's slot is no attempt.
  old_run.attempt = 1;
  EXPECT_EQ(runs.value(), std::vector<SelfTestRun>{old_run});
  EXPECT_EQ(flashes.value(), std::vector<FlashRecord>{old_flash});

  SelfTestRun run = MakeRun("DUT-P", At("2026-02-02T08:00:00Z"), RunResult::Fail);
  run.operator_name = "Сидоров";
  run.slot = "2";
  // The attempt is given here and not counted, so this checks that the columns added again by the
  // migration hold what is written to them.
  run.attempt = 2;
  auto id = store->record_run(run);
  ASSERT_TRUE(id.ok()) << id.error().message;
  run.id = id.value();
  runs = store->query_runs({.limit = 1});
  ASSERT_TRUE(runs.ok());
  EXPECT_EQ(runs.value(), std::vector<SelfTestRun>{run});
}

// A record that carries no attempt (it went through a spool while the store was down, or its
// station could not ask in time) learns it where it is kept: the unit's runs that started
// before it, plus one. Verdicts without a test are runs of the unit too.
TEST_P(HistoryStoreTest, RecordsWithoutAttempt_CountedWhereKept_AcrossASpool) {
  TempFolder spool_folder;
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // A run refused for its firmware has no steps, yet it is the unit's first run and counts as
  // attempt 1.
  SelfTestRun refused = MakeRun("U-A", At("2026-05-01T08:00:00Z"), RunResult::WrongFirmware);
  refused.steps.clear();
  // One run started before 08:10, so this flash belongs to attempt 2. The flash a minute later has
  // no slot and gets no number.
  FlashRecord in_slot = MakeFlash("U-A", At("2026-05-01T08:10:00Z"), FlashResult::Verified);
  in_slot.slot = "A";
  FlashRecord by_hand = MakeFlash("U-A", At("2026-05-01T08:11:00Z"), FlashResult::Verified);
  // Only the refused run started earlier, so this is attempt 2, the same one its slot's flash
  // began.
  SelfTestRun tested = MakeRun("U-A", At("2026-05-01T08:12:00Z"), RunResult::Lost);
  SelfTestRun told = MakeRun("U-A", At("2026-05-01T08:20:00Z"), RunResult::Fail);
  // A number that comes with the record wins over the count, which would have given 3.
  told.attempt = 7;
  SelfTestRun spooled = MakeRun("U-A", At("2026-05-01T08:30:00Z"), RunResult::Pass);
  // The uid lets the store recognise the record if the spool sends it more than once.
  spooled.uid = MakeRecordUid();
  ASSERT_TRUE(store->record_run(refused).ok());
  ASSERT_TRUE(store->record_flash(in_slot).ok());
  ASSERT_TRUE(store->record_flash(by_hand).ok());
  ASSERT_TRUE(store->record_run(tested).ok());
  {
    auto spool = RecordSpool::Open(place_->uri(), spool_folder.path());
    ASSERT_TRUE(spool.ok()) << spool.error().message;
    // The run is kept without an attempt: the spool does not hold the unit's other runs, so a
    // number counted there would be wrong.
    ASSERT_TRUE(spool.value()->keep(spooled).ok());
  }
  ASSERT_TRUE(store->record_run(told).ok());
  // Sent after the 08:20 run was recorded, so that the count for the spooled run finds all three
  // earlier ones.
  HistoryWriter writer(true, place_->uri(), spool_folder.path());
  const SyncOutcome sent = writer.sync();
  ASSERT_FALSE(sent.error) << sent.error->message;
  EXPECT_EQ(sent.forwarded, 1u);

  auto runs = store->query_runs({.dut_id = "U-A", .oldest_first = true});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  std::vector<std::pair<std::string, std::optional<int>>> attempts;
  for (const SelfTestRun& run : runs.value())
    attempts.emplace_back(ResultText(run), run.attempt);
  // The last run is attempt 4 because three runs started before it. The count goes by runs and not
  // by the highest attempt, which would have given 8.
  const std::vector<std::pair<std::string, std::optional<int>>> expected{
      {"wrong_firmware", 1}, {"lost", 2}, {"fail", 7}, {"pass", 4}};
  EXPECT_EQ(attempts, expected);
  auto flashes = store->query_flashes({.dut_id = "U-A", .oldest_first = true});
  ASSERT_TRUE(flashes.ok());
  ASSERT_EQ(flashes.value().size(), 2u);
  EXPECT_EQ(flashes.value()[0].attempt, std::optional(2)) << "a station's flash begins attempt 2";
  EXPECT_EQ(flashes.value()[1].attempt, std::nullopt) << "a flash by hand is no attempt";
  auto unit = store->unit_runs("U-A");
  ASSERT_TRUE(unit.ok());
  // Four runs, with the two flashes left out of the count.
  EXPECT_EQ(unit.value().runs, 4);
  EXPECT_EQ(unit.value().last_result, RunResult::Pass);
  // Asked as of a time: only the runs that started before it.
  unit = store->unit_runs("U-A", At("2026-05-01T08:15:00Z"));
  ASSERT_TRUE(unit.ok());
  // Before 08:15 there are the runs of 08:00 and 08:12; the later of them was lost.
  EXPECT_EQ(unit.value().runs, 2);
  EXPECT_EQ(unit.value().last_result, RunResult::Lost);
}

// unit_runs is what a station asks to learn a unit's past, so the cases cover units that are
// unknown, only flashed, only simulated, or named almost like another.
TEST_P(HistoryStoreTest, UnitRuns_CountsTheUnitsRuns_AndTellsTheNewest) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  struct Recorded {
    const char* dut;
    const char* started;
    RunResult result;
    bool simulated;
  };
  // Out of order on purpose: the newest is the one that started last, not the last written.
  const std::vector<Recorded> recorded{
      {"U-SOME", "2026-04-01T10:00:00Z", RunResult::Fail, false},
      {"U-SOME", "2026-04-01T12:00:00Z", RunResult::Aborted, false},
      {"U-SOME", "2026-04-01T11:00:00Z", RunResult::Pass, false},
      {"U-SIM", "2026-04-02T09:00:00Z", RunResult::Pass, true},
      {"U-SIM", "2026-04-02T09:30:00Z", RunResult::Fail, true},
      {"U-SOME-2", "2026-04-03T09:00:00Z", RunResult::Pass, false},
  };
  for (const Recorded& r : recorded)
    ASSERT_TRUE(store->record_run(MakeRun(r.dut, At(r.started), r.result, r.simulated)).ok());
  // A flash of a unit is no run of it.
  ASSERT_TRUE(
      store->record_flash(MakeFlash("U-FLASHED", At("2026-04-01T09:00:00Z"), FlashResult::Verified))
          .ok());

  // The last start is given instead of the finish, because the finish is worked out from it below.
  struct Case {
    const char* dut;
    std::int64_t runs;
    std::optional<RunResult> last_result;
    std::optional<const char*> last_started;
  };
  // Names are compared whole and exactly: U-SOME does not take in U-SOME-2, lower case is another
  // unit, and the percent sign is no wildcard. Simulated runs count, and a flash alone leaves the
  // unit with no runs.
  const std::vector<Case> cases{
      {"U-NONE", 0, std::nullopt, std::nullopt},
      {"U-FLASHED", 0, std::nullopt, std::nullopt},
      {"U-SOME", 3, RunResult::Aborted, "2026-04-01T12:00:00Z"},
      {"U-SIM", 2, RunResult::Fail, "2026-04-02T09:30:00Z"},
      {"U-SOME-2", 1, RunResult::Pass, "2026-04-03T09:00:00Z"},
      {"u-some", 0, std::nullopt, std::nullopt},
      {"U-%", 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dut);
    const HistoryResult<UnitRuns> found = store->unit_runs(c.dut);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found.value().runs, c.runs);
    EXPECT_EQ(found.value().last_result, c.last_result);
    // The runs made by MakeRun last 12.345 seconds, so the U-SOME run started at 12:00:00 must be
    // reported as finished at 12:00:12.345. Without runs there is no finish time.
    EXPECT_EQ(
        found.value().last_finished,
        c.last_started ? std::optional(At(*c.last_started) + milliseconds(12'345)) : std::nullopt);
  }
}

// Opening must recognise a store it cannot use before it creates or migrates anything, since the
// tables may belong to a newer program or to somebody else.
TEST_P(HistoryStoreTest, StoresThatAreNotOurs_AreRefusedUntouched) {
  struct Case {
    const char* name;
    std::string script;
    HistoryErrorKind kind;
    std::vector<std::string> words;  // in the message
  };
  // The newer version is computed from the constant, so the case stays one ahead when the schema
  // moves on. Each message must hold what an operator needs: both version numbers, the number of
  // rows found, or the name of the foreign table.
  const std::vector<Case> cases{
      {"a newer schema",
       "CREATE TABLE schema_version (version INTEGER NOT NULL);"
       "INSERT INTO schema_version VALUES (" +
           std::to_string(kHistorySchemaVersion + 1) + ");",
       HistoryErrorKind::NewerSchema,
       {"schema version " + std::to_string(kHistorySchemaVersion + 1), "newer program",
        "up to " + std::to_string(kHistorySchemaVersion)}},
      {"a damaged version table",
       "CREATE TABLE schema_version (version INTEGER NOT NULL);"
       "INSERT INTO schema_version VALUES (1); INSERT INTO schema_version VALUES (2);",
       HistoryErrorKind::NotAStore,
       {"schema_version", "2 rows"}},
      {"someone else's tables",
       "CREATE TABLE runs (lap INTEGER);",
       HistoryErrorKind::NotAStore,
       {"not a tv7r45 history", "\"runs\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a place of its own, because the script of one would make the next a
    // different case.
    auto place = NewPlace();
    ASSERT_TRUE(place);
    ASSERT_TRUE(place->raw().exec(c.script).ok());
    auto store = OpenHistoryStore(place->uri());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().kind, c.kind);
    for (const std::string& word : c.words)
      EXPECT_NE(store.error().message.find(word), std::string::npos) << store.error().message;
    // Each script creates exactly one table, so a count of 1 after the refusal shows that no table
    // was added or dropped.
    std::int64_t tables = 0;
    const bool sqlite = place->raw().dialect() == SqlDialect::SQLite;
    // The two backends list their tables in different catalogs. For PostgreSQL the count stays
    // within the current schema, so that the server's other tables do not enter into it.
    ASSERT_TRUE(place->raw()
                    .query(sqlite ? "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                  : "SELECT count(*) FROM pg_catalog.pg_tables "
                                    "WHERE schemaname = current_schema()",
                           {}, [&](const SqlRow& row) { tables = row.integer(0); })
                    .ok());
    EXPECT_EQ(tables, 1);
  }
}

TEST_P(HistoryStoreTest, PassOfOneStep_IsNotAWholePlanPass) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  // The single step is repeated five times on purpose: repetitions do not turn it into a pass of
  // the plan.
  const std::array<std::pair<RunCoverage, int>, 3> coverages{
      {{RunCoverage::Plan, 1}, {RunCoverage::Step, 5}, {RunCoverage::Loop, 3}}};
  // The tag sets the runs an hour apart, plan at 01:00, step at 02:00 and loop at 03:00, which
  // fixes their order in the answers.
  int tag = 0;
  for (const auto& [coverage, repetitions] : coverages) {
    ++tag;
    SelfTestRun run =
        MakeRun("DUT-C", At("2026-02-01T00:00:00Z") + hours(tag), RunResult::Pass, false, tag);
    run.coverage = coverage;
    run.repetitions = repetitions;
    run.program = RecordingProgram::Cli;
    ASSERT_TRUE(store->record_run(run).ok());
  }
  auto all = store->query_runs({.result = "pass"});
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_EQ(all.value().size(), 3u);
  // A loop goes through the whole plan and stays in. It is the newest, so it comes before the plan
  // run.
  auto whole = store->query_runs({.result = "pass", .whole_plan_only = true});
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  ASSERT_EQ(whole.value().size(), 2u);
  EXPECT_EQ(whole.value()[0].coverage, RunCoverage::Loop);
  EXPECT_EQ(whole.value()[0].repetitions, 3);
  EXPECT_EQ(whole.value()[0].program, RecordingProgram::Cli);
  EXPECT_EQ(whole.value()[1].coverage, RunCoverage::Plan);
}

// A sender that never got its answer will send the record again. The store has to accept that
// without an error and without a second copy.
TEST_P(HistoryStoreTest, SameUidTwice_IsKeptOnce) {
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  SelfTestRun run = MakeRun("DUT-U", At("2026-02-01T00:00:00Z"), RunResult::Fail);
  run.uid = MakeRecordUid();
  FlashRecord flash = MakeFlash("DUT-U", At("2026-02-01T01:00:00Z"), FlashResult::Verified);
  flash.uid = MakeRecordUid();
  // These two fields are set so that the comparison of the whole flash at the end covers them.
  flash.version_before = "4.11";
  flash.program = RecordingProgram::Window;
  const auto first_run = store->record_run(run);
  const auto first_flash = store->record_flash(flash);
  ASSERT_TRUE(first_run.ok() && first_flash.ok());
  const auto again_run = store->record_run(run);
  const auto again_flash = store->record_flash(flash);
  ASSERT_TRUE(again_run.ok() && again_flash.ok());
  // The second call returns the id of the first, so the sender cannot tell a repeat from a new
  // record and need not.
  EXPECT_EQ(again_run.value(), first_run.value());
  EXPECT_EQ(again_flash.value(), first_flash.value());
  auto runs = store->query_runs({});
  auto flashes = store->query_flashes({});
  ASSERT_TRUE(runs.ok() && flashes.ok());
  ASSERT_EQ(runs.value().size(), 1u);
  // A repeat that added its steps to the run already there would leave one run with twice the
  // steps.
  EXPECT_EQ(runs.value()[0].steps.size(), run.steps.size());
  ASSERT_EQ(flashes.value().size(), 1u);
  flash.id = first_flash.value();
  EXPECT_EQ(flashes.value()[0], flash);
  // Two uids made one after the other must differ, or the second record would be taken for a
  // repeat of the first and dropped.
  EXPECT_NE(MakeRecordUid(), MakeRecordUid());
}

// The spool of a store that could not be written: forwarded oldest first, each record once,
// also the one the store already got before its acknowledgement was lost.
TEST_P(HistoryStoreTest, SpooledRecords_AreForwardedInOrder_Once) {
  TempFolder spool_folder;
  auto target = Open(*place_);
  ASSERT_TRUE(target);
  SelfTestRun first = MakeRun("DUT-S1", At("2026-03-01T08:00:00Z"), RunResult::Fail, false, 1);
  FlashRecord flash = MakeFlash("DUT-S2", At("2026-03-01T08:30:00Z"), FlashResult::Failed);
  SelfTestRun second = MakeRun("DUT-S2", At("2026-03-01T09:00:00Z"), RunResult::Pass, false, 2);
  for (SelfTestRun* run : {&first, &second})
    run->uid = MakeRecordUid();
  flash.uid = MakeRecordUid();
  // Who made the record and where has to travel through the spool too; the comparisons below cover
  // both fields.
  first.operator_name = flash.operator_name = "night shift";
  first.slot = flash.slot = "slot 4";
  // A first run would be counted as 1, so a 5 read back shows that the given number survived both
  // the spool and the store.
  first.attempt = 5;
  {
    auto spool = RecordSpool::Open(place_->uri(), spool_folder.path());
    ASSERT_TRUE(spool.ok()) << spool.error().message;
    ASSERT_TRUE(spool.value()->keep(first).ok());
    ASSERT_TRUE(spool.value()->keep(flash).ok());
    ASSERT_TRUE(spool.value()->keep(second).ok());
  }
  // The store took the second run, but the spool never heard that it did.
  ASSERT_TRUE(target->record_run(second).ok());

  HistoryWriter writer(true, place_->uri(), spool_folder.path());
  // The writer finds the three records left in the folder by a spool that is already closed, as
  // after a restart of the program.
  EXPECT_EQ(writer.waiting(), std::optional<std::size_t>(3));
  const SyncOutcome sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  // The second run counts as forwarded although the store had it: the store acknowledges the known
  // uid, and that is enough for the spool to let it go.
  EXPECT_EQ(sent.forwarded, 3u);
  EXPECT_EQ(sent.waiting, 0u);
  EXPECT_EQ(writer.waiting(), std::optional<std::size_t>(0));

  auto runs = target->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  // Two runs and not three, so the repeated one was not added again.
  ASSERT_EQ(runs.value().size(), 2u);
  EXPECT_EQ(runs.value()[0].uid, second.uid);
  // The spool and the store number their records separately, so the id has to be taken from what
  // the store returned.
  first.id = runs.value()[1].id;
  EXPECT_EQ(runs.value()[1], first);
  auto flashes = target->query_flashes({});
  ASSERT_TRUE(flashes.ok());
  ASSERT_EQ(flashes.value().size(), 1u);
  flash.id = flashes.value()[0].id;
  flash.attempt = 1;  // its slot's flash begins the unit's first attempt
  EXPECT_EQ(flashes.value()[0], flash);
  // What was acknowledged has left the spool, and a second sync finds nothing to send.
  EXPECT_EQ(writer.sync().forwarded, 0u);
}

// A spool file left by the previous version is read, brought up to date, and forwarded.
TEST_P(HistoryStoreTest, SpoolOfThePreviousVersion_IsForwarded) {
  TempFolder spool_folder;
  SelfTestRun run = MakeRun("DUT-OLD-SPOOL", At("2026-03-02T08:00:00Z"), RunResult::Fail);
  run.uid = MakeRecordUid();
  std::string spool_file;
  {
    auto spool = RecordSpool::Open(place_->uri(), spool_folder.path());
    ASSERT_TRUE(spool.ok()) << spool.error().message;
    ASSERT_TRUE(spool.value()->keep(run).ok());
    // The spool picks its own file name, so it is asked for before the spool closes and the file
    // is opened directly.
    spool_file = spool.value()->location();
  }
  {
    SqlStatus status;
    // The spool is an SQLite file with the same schema as a store, whichever backend the records
    // are bound for. That is why the same helper can take it back.
    auto db = SqliteConnection::Open(spool_file, status);
    ASSERT_TRUE(db) << status.message;
    TakeBackToPreviousVersion(*db);
    ASSERT_FALSE(HasFailure());
  }
  // The spool file now carries the previous version number, and the writer has to migrate it
  // before it can read the run.
  HistoryWriter writer(true, place_->uri(), spool_folder.path());
  const SyncOutcome sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  EXPECT_EQ(sent.forwarded, 1u);
  auto target = Open(*place_);
  ASSERT_TRUE(target);
  auto runs = target->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  run.id = runs.value()[0].id;
  run.attempt = 1;  // counted where it was kept, not in the spool
  EXPECT_EQ(runs.value()[0], run);
}

// The steps of a long run made one chunk at a time, never all at once; a source that fails
// after `fail_after` chunks when asked to.
class GeneratedSteps final : public StepSource {
 public:
  // Without fail_after the source gives all its steps and never fails.
  GeneratedSteps(int total, int chunk, std::optional<int> fail_after = std::nullopt)
      : total_(total), chunk_(chunk), fail_after_(fail_after) {}

  // Depends on the index alone, so LongRun can build the same steps again for the comparison.
  // Index 0 gives repetition 1, step 1.
  static TestStepRecord Step(int index) {
    TestStepRecord step;
    step.repetition = index / kPlanSteps + 1;
    step.n = index % kPlanSteps + 1;
    step.output = "Выход " + std::to_string(step.n);
    step.input = "Вход " + std::to_string(step.n);
    // Steps 0, 97, 194 and so on fail, which spreads a few failures over the run.
    step.result = index % 97 == 0 ? StepVerdict::Fail : StepVerdict::Pass;
    step.rest_image1 = static_cast<std::uint32_t>(index);
    // Every third step has this reading and the others leave it unset. The bits are inverted, so
    // index 3 gives 0xFFFFFFFC, and values near the top of the 32-bit range are covered as well.
    if (index % 3 == 0)
      step.active_image2 = ~static_cast<std::uint32_t>(index);
    return step;
  }
  // Both counters go back, so a second pass gives the same chunks and fails at the same place.
  HistoryResult<bool> rewind() override {
    next_ = 0;
    chunks_ = 0;
    return true;
  }
  HistoryResult<bool> next(std::vector<TestStepRecord>& chunk) override {
    // The caller's vector is reused between calls, so the steps of the previous chunk have to go
    // first.
    chunk.clear();
    // The count is compared before it is raised: with fail_after 2 the first two calls see 0 and 1
    // and give steps, and the third sees 2 and fails.
    if (fail_after_ && chunks_++ == *fail_after_)
      return HistoryError{HistoryErrorKind::ReadFailed, "the journal went away"};
    // The last chunk may be short, and an empty one marks the end: 1,300 steps in chunks of 500
    // come as 500, 500, 300 and then none.
    for (; next_ < total_ && static_cast<int>(chunk.size()) < chunk_; ++next_)
      chunk.push_back(Step(next_));
    return true;
  }

 private:
  int total_, chunk_;
  std::optional<int> fail_after_;
  int next_ = 0, chunks_ = 0;
};

// A run of many repetitions: MakeRun's own steps (repetition 1) and then the generated ones.
SelfTestRun LongRun(int generated) {
  SelfTestRun run = MakeRun("DUT-L", At("2026-05-01T08:00:00Z"), RunResult::Fail);
  run.uid = MakeRecordUid();
  run.coverage = RunCoverage::Loop;
  // The division drops a part repetition. With generated 0 the run has one repetition and only
  // MakeRun's steps, which is how the spool test gets its head.
  run.repetitions = generated / kPlanSteps + 1;
  for (int i = 0; i < generated; ++i)
    run.steps.push_back(GeneratedSteps::Step(i));
  return run;
}

// A run's further steps come in chunks, inside the run's one transaction: the store has the
// run with every step in order, or, when the source fails part-way, nothing of it at all.
TEST_P(HistoryStoreTest, StepsGivenInChunks_RunKeptWholeOrNotAtAll) {
  constexpr int kGenerated = 1'300;
  struct Case {
    const char* name;
    std::optional<int> fail_after;
  };
  const Case cases[] = {{"every chunk given", std::nullopt}, {"source fails after two", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh place for each case: after the failing source the store must be empty, which it
    // could not be with the first case's run in it.
    const auto place = NewPlace();
    ASSERT_TRUE(place) << skip_reason_;
    auto store = Open(*place);
    ASSERT_TRUE(store);
    // The whole run is only the expectation. What is recorded is its head with MakeRun's steps,
    // followed by the chunks, and the two must come to the same.
    const SelfTestRun whole = LongRun(kGenerated);
    SelfTestRun head = whole;
    head.steps.resize(kPlanSteps);  // MakeRun's own
    GeneratedSteps more(kGenerated, 500, c.fail_after);
    const auto recorded = store->record_run(head, more);
    auto runs = store->query_runs({});
    ASSERT_TRUE(runs.ok()) << runs.error().message;
    // By the time the source fails, the head and 1,000 steps have been handed over. The source's
    // own message must reach the caller, and no run may be left behind.
    if (c.fail_after) {
      ASSERT_FALSE(recorded.ok());
      EXPECT_NE(recorded.error().message.find("the journal went away"), std::string::npos)
          << recorded.error().message;
      EXPECT_TRUE(runs.value().empty());
      continue;
    }
    ASSERT_TRUE(recorded.ok()) << recorded.error().message;
    ASSERT_EQ(runs.value().size(), 1u);
    SelfTestRun expected = whole;
    expected.id = recorded.value();
    expected.attempt = 1;
    // Compares the steps with their order, so chunks that were swapped, repeated or cut short at
    // their borders would show.
    EXPECT_EQ(runs.value()[0], expected);
  }
}

// A long run that waited in the spool goes on to the store whole (its steps read back from the
// spool a chunk at a time), and once.
TEST_P(HistoryStoreTest, LongRunFromTheSpool_ForwardedWholeOnce) {
  constexpr int kGenerated = 2'000;
  TempFolder spool_folder;
  // Carries just the first repetition's steps; the other 2,000 follow from the generator, so the
  // spool never gets the run in one piece.
  SelfTestRun head = LongRun(0);
  {
    auto spool = RecordSpool::Open(place_->uri(), spool_folder.path());
    ASSERT_TRUE(spool.ok()) << spool.error().message;
    // The chunks of 700, 700 and 600 do not divide evenly, so the short last one is covered too.
    GeneratedSteps more(kGenerated, 700);
    ASSERT_TRUE(spool.value()->keep(head, more).ok());
  }
  HistoryWriter writer(true, place_->uri(), spool_folder.path());
  const SyncOutcome sent = writer.sync();
  EXPECT_FALSE(sent.error) << sent.error->message;
  EXPECT_EQ(sent.forwarded, 1u);
  // The long run must leave the spool once it was acknowledged, as a short one does.
  EXPECT_EQ(writer.sync().forwarded, 0u);
  auto store = Open(*place_);
  ASSERT_TRUE(store);
  auto runs = store->query_runs({});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  ASSERT_EQ(runs.value().size(), 1u);
  SelfTestRun expected = LongRun(kGenerated);
  // LongRun makes a new uid on each call and works out the repetitions from the steps it
  // generates. The run that was kept had the head's values for both, so they are taken from there.
  expected.uid = head.uid;
  expected.repetitions = head.repetitions;
  expected.id = runs.value()[0].id;
  expected.attempt = 1;
  EXPECT_EQ(runs.value()[0], expected);
}

// Runs each TEST_P of the fixture once per backend, including those registered by other source
// files linked into the same test program.
INSTANTIATE_TEST_SUITE_P(Backends, HistoryStoreTest,
                         ::testing::Values(HistoryBackend::SQLite, HistoryBackend::PostgreSQL),
                         BackendName);

// --- Locations and the SQLite file ---

TEST(HistoryLocationTest, LocationStrings_NameTheirBackendAndTarget) {
  struct Case {
    const char* uri;
    std::optional<HistoryBackend> backend;  // nullopt: refused
    const char* target;
  };
  // A plain path, absolute or relative, means SQLite and is kept as written. Both spellings of the
  // PostgreSQL scheme are accepted, and the whole string stays the target. Anything else that
  // looks like a scheme is refused, sqlite: included, so that a mistaken address does not quietly
  // become a file of that name.
  const std::vector<Case> cases{
      {"/srv/history.sqlite", HistoryBackend::SQLite, "/srv/history.sqlite"},
      {"relative/h.db", HistoryBackend::SQLite, "relative/h.db"},
      {"postgresql://line@db.local/tv7r45", HistoryBackend::PostgreSQL,
       "postgresql://line@db.local/tv7r45"},
      {"postgres:///tv7r45?host=/run/postgresql", HistoryBackend::PostgreSQL,
       "postgres:///tv7r45?host=/run/postgresql"},
      {"sqlite://relative.sqlite", std::nullopt, ""},
      {"sqlite:///", std::nullopt, ""},
      {"sqlite:/var/h.sqlite", std::nullopt, ""},
      {"mysql://db/tv7r45", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    auto location = ParseHistoryLocation(c.uri);
    // A case without a backend must be refused and one with a backend accepted; the check covers
    // both directions.
    ASSERT_EQ(location.ok(), c.backend.has_value());
    if (!location.ok()) {
      EXPECT_EQ(location.error().kind, HistoryErrorKind::BadLocation);
      // The message repeats the location as it was typed, so the operator can find it in the
      // settings.
      EXPECT_NE(location.error().message.find(c.uri), std::string::npos);
      continue;
    }
    EXPECT_EQ(location.value().backend, *c.backend);
    EXPECT_EQ(location.value().target, c.target);
    // A location that was named must not be marked as the default, even when it is a plain file
    // path.
    EXPECT_FALSE(location.value().is_default);
  }
}

TEST(HistorySqliteTest, DefaultStore_IsCreatedWithItsFolder) {
  TempFolder folder;
  // Neither of these two folders exists, so the store has to create them as well as its own folder
  // below them.
  const std::string data = folder.path() + "/not/yet";
  ScopedEnv data_home(kDataHomeVariable, data.c_str());
  auto store = OpenHistoryStore("");
  ASSERT_TRUE(store.ok()) << store.error().message;
  // The store adds its own folder and file name to the data folder, as the default path does.
  const fs::path file = fs::path(data) / "tv7r45" / "history.sqlite";
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(fs::path(store.value()->location()), file);
  EXPECT_TRUE(store.value()->record_run(MakeRun("D", At("2026-01-01"), RunResult::Pass)).ok());
}

TEST(HistorySqliteTest, UnusableLocations_GiveAClearError) {
  TempFolder folder;
  const std::string a_file = folder.path() + "/plain.txt";
  // An SQLite header takes 100 bytes, and this text is longer, so the file is judged by its
  // content and not by its size. The stream is a temporary and is closed at the end of the
  // statement, before the store opens the file.
  std::ofstream(a_file) << "these are notes, not a database, and long enough to be read as a "
                           "header of one: 0123456789012345678901234567890123456789\n";
  struct Case {
    const char* name;
    std::string path;
    HistoryErrorKind kind;
    const char* words;
  };
  // Unlike the default store's folders, a folder named in a given path is not created: a slip in
  // the path should be reported and not start a new, empty history.
  const std::vector<Case> cases{
      {"a folder", folder.path(), HistoryErrorKind::Unavailable, "it is a folder"},
      {"a missing folder", folder.path() + "/gone/h.sqlite", HistoryErrorKind::Unavailable,
       "does not exist"},
      {"under a file", a_file + "/h.sqlite", HistoryErrorKind::Unavailable, "is not a folder"},
      {"a file that is not a database", a_file, HistoryErrorKind::NotAStore, "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = OpenHistoryStore(c.path);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().kind, c.kind) << store.error().message;
    // Each message must name the path as well as the reason, since the reason alone does not tell
    // which setting to correct.
    EXPECT_NE(store.error().message.find(c.path), std::string::npos) << store.error().message;
    EXPECT_NE(store.error().message.find(c.words), std::string::npos) << store.error().message;
  }
}

// --- The PostgreSQL server ---

TEST(HistoryPostgresTest, ServerNotThere_GivesAClearError) {
  // A host that begins with a slash names the folder of a local socket, so the test needs neither
  // a network nor a server. The timeout bounds the wait should the connection attempt hang.
  auto store = OpenHistoryStore("postgresql:///tv7r45?host=/nonexistent-tv7r45&connect_timeout=2");
  ASSERT_FALSE(store.ok());
  // An absent server has a kind of its own, apart from Unavailable, which the file cases expect.
  EXPECT_EQ(store.error().kind, HistoryErrorKind::Unreachable);
  EXPECT_NE(store.error().message.find("cannot be opened"), std::string::npos);
  EXPECT_NE(store.error().message.find("/nonexistent-tv7r45"), std::string::npos)
      << store.error().message;
  EXPECT_NE(store.error().message.find("cannot be reached"), std::string::npos)
      << store.error().message;
}

// A line's server restarts while a station keeps its store open: the next record still lands.
TEST(HistoryPostgresTest, ConnectionDropped_NextRecordReconnects) {
  std::string why;
  auto place = MakeHistoryPlace(HistoryBackend::PostgreSQL, why);
  // Without a PostgreSQL server to test on, the case is skipped with the reason and does not fail.
  if (!place)
    GTEST_SKIP() << why;
  auto store = OpenHistoryStore(place->uri());
  ASSERT_TRUE(store.ok()) << store.error().message;
  // The query runs on the place's own connection and ends the sessions that share its application
  // name, leaving out itself. What remains is the session the store has just opened.
  std::int64_t ended = 0;
  ASSERT_TRUE(place->raw()
                  .query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                         "WHERE application_name = current_setting('application_name') "
                         "AND pid <> pg_backend_pid()",
                         {}, [&](const SqlRow& row) { ended = row.integer(0); })
                  .ok());
  // With 0 sessions ended, the record below would go over a healthy connection and the test would
  // prove nothing.
  ASSERT_EQ(ended, 1);
  // The same store object is used on purpose: it has to notice the dead connection and make a new
  // one within this call.
  auto id = store.value()->record_run(MakeRun("AFTER", At("2026-01-01"), RunResult::Pass));
  ASSERT_TRUE(id.ok()) << id.error().message;
  auto runs = store.value()->query_runs({.dut_id = "AFTER"});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  // Exactly one: a retry after the reconnect must not write the record twice.
  EXPECT_EQ(runs.value().size(), 1u);
}

}  // namespace

// A store that cannot be reached: the record waits in the spool and goes first once the store
// can be written; with the spool unwritable too the record is reported lost.
TEST(HistoryWriterTest, UnreachableStore_RecordWaits_ThenGoesFirst) {
  TempFolder folder;
  // The folder is not created yet, and a store does not create the folder of a path it was given,
  // so the first record cannot be kept.
  const std::string store_folder = folder.path() + "/later";
  const std::string uri = store_folder + "/history.sqlite";
  HistoryWriter writer(true, uri, folder.path() + "/spool");
  const SelfTestRun early = MakeRun("DUT-W", At("2026-04-01T08:00:00Z"), RunResult::Fail);
  const RecordOutcome spooled = writer.record(early);
  EXPECT_EQ(spooled.fate, RecordFate::Spooled);
  // The outcome carries the store's own reason although the record is not lost, so the operator
  // can mend the cause.
  EXPECT_NE(spooled.message.find("does not exist"), std::string::npos) << spooled.message;
  EXPECT_EQ(spooled.waiting, 1u);
  EXPECT_EQ(writer.waiting(), std::optional<std::size_t>(1));

  // Creating the folder is all the mending needed. The same writer must try the store again with
  // the next record and send the waiting one along with it.
  fs::create_directory(store_folder);
  const RecordOutcome kept =
      writer.record(MakeRun("DUT-W", At("2026-04-01T09:00:00Z"), RunResult::Pass));
  EXPECT_EQ(kept.fate, RecordFate::Kept) << kept.message;
  // The later record was kept and the earlier one went too, without a call of sync().
  EXPECT_EQ(writer.waiting(), std::optional<std::size_t>(0));
  auto store = OpenHistoryStore(uri);
  ASSERT_TRUE(store.ok());
  auto runs = store.value()->query_runs({.oldest_first = true});
  ASSERT_TRUE(runs.ok());
  ASSERT_EQ(runs.value().size(), 2u);
  EXPECT_EQ(runs.value()[0].result, RunResult::Fail);
  // The run was built without setting a uid, so it must have been given one on its way to the
  // store; a spooled record needs it to be sent without doubling.
  EXPECT_FALSE(runs.value()[0].uid.empty());
  EXPECT_EQ(runs.value()[1].result, RunResult::Pass);

  // A file where the spool's folder should be: nowhere to keep the record.
  std::ofstream(folder.path() + "/blocked") << "x";
  // The store's folder does not exist, and the spool would have to lie below a regular file, where
  // no folder can be made. Both ways of keeping the record fail.
  HistoryWriter nowhere(true, folder.path() + "/missing/history.sqlite",
                        folder.path() + "/blocked/spool");
  const RecordOutcome lost = nowhere.record(early);
  EXPECT_EQ(lost.fate, RecordFate::Lost);
  // The message must name the spool as well, since the store's error alone would suggest that the
  // record is still waiting.
  EXPECT_NE(lost.message.find("spool"), std::string::npos) << lost.message;
  // A writer made with false reports Off, which is distinct from Lost: no record was meant to be
  // kept, so there is nothing to warn about.
  EXPECT_EQ(HistoryWriter(false, uri).record(early).fate, RecordFate::Off);
}
