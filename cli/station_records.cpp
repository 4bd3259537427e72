#include "cli/station_records.h"

#include "cli/history_recording.h"
#include "history/record_spool.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the guard looks whether the writer finished a record, until its time is up.
constexpr std::chrono::milliseconds kGuardLook{10};
// How long the idle guard sleeps between looks at its queue; a record wakes it at once.
constexpr std::chrono::milliseconds kIdleWait{60'000};

}  // namespace

StationRecords::StationRecords(bool enabled, std::string uri, bool simulated, Console& console,
                               std::string spool_folder)
    : enabled_(enabled),
      simulated_(simulated),
      console_(console),
      worker_(enabled, uri, spool_folder) {
  worker_.post([](HistoryWriter& writer) { writer.rest_store_after_failure(kStoreRest); });
  if (enabled_)
    guard_ = std::thread(&StationRecords::guard, this, std::move(uri), std::move(spool_folder));
}

StationRecords::~StationRecords() {
  if (guard_.joinable()) {
    handed_.push(Handed{.last = true});
    guard_.join();
  }
}

void StationRecords::keep_run(const TestReport& report) {
  if (!enabled_)
    return;
  SelfTestRun run = ToHistoryRun(report, simulated_);
  // A station's run is the plan once: its steps are read now, so that both threads hold them.
  JournalSteps steps(report.steps);
  std::vector<TestStepRecord> chunk;
  for (;;) {
    if (!steps.next(chunk) || chunk.empty())
      break;
    run.steps.insert(run.steps.end(), chunk.begin(), chunk.end());
  }
  hand_over(std::move(run), "the run on " + report.board.path);
}

void StationRecords::keep_flash(const FlashReport& report, const FlashSettings& settings,
                                std::chrono::system_clock::time_point started) {
  if (!enabled_)
    return;
  hand_over(ToFlashRecord(report, settings, started, simulated_), "the flash of " + report.path);
}

void StationRecords::hand_over(Record record, std::string what) {
  std::visit([](auto& kept) { kept.uid = MakeRecordUid(); }, record);
  Handed handed{std::make_shared<const Record>(std::move(record)),
                std::make_shared<std::atomic<bool>>(false), Clock::now() + kSpoolAfter,
                std::move(what)};
  worker_.post([this, handed](HistoryWriter& writer) {
    const RecordOutcome outcome =
        std::visit([&](const auto& kept) { return writer.record(kept); }, *handed.record);
    handed.done->store(true);
    TellFate(console_, outcome, handed.what);
  });
  handed_.push(std::move(handed));
}

void StationRecords::guard(std::string uri, std::string spool_folder) {
  std::unique_ptr<RecordSpool> spool;
  for (;;) {
    std::optional<Handed> handed = handed_.wait(kIdleWait);
    if (!handed)
      continue;
    if (handed->last)
      return;
    while (!handed->done->load() && Clock::now() < handed->spool_at)
      std::this_thread::sleep_for(kGuardLook);
    if (handed->done->load())
      continue;
    if (!spool) {
      if (spool_folder.empty()) {
        auto folder = DefaultSpoolFolder();
        if (!folder)
          continue;  // the writer says what becomes of the record
        spool_folder = folder.value();
      }
      auto opened = RecordSpool::Open(uri, spool_folder);
      if (!opened)
        continue;
      spool = std::move(opened.value());
    }
    // Kept once however it arrives: the writer's own spooling or sending finds it by its id.
    (void)std::visit([&](const auto& kept) { return spool->keep(kept); }, *handed->record);
  }
}
