#include "history/history_writer.h"

#include "history/record_spool.h"

namespace {

std::string SpoolFolderOr(std::string folder) {
  if (!folder.empty())
    return folder;
  auto spool = DefaultSpoolFolder();
  return spool ? spool.value() : std::string{};
}

template <typename Record>
HistoryResult<std::int64_t> Write(HistoryStore& store, const Record& record, StepSource* more) {
  if constexpr (std::is_same_v<Record, SelfTestRun>)
    return more ? store.record_run(record, *more) : store.record_run(record);
  else
    return store.record_flash(record);
}

template <typename Record>
HistoryResult<std::int64_t> Keep(RecordSpool& spool, const Record& record, StepSource* more) {
  if constexpr (std::is_same_v<Record, SelfTestRun>)
    return more ? spool.keep(record, *more) : spool.keep(record);
  else
    return spool.keep(record);
}

}  // namespace

HistoryWriter::HistoryWriter(bool enabled, std::string uri, std::string spool_folder)
    : enabled_(enabled), uri_(std::move(uri)), spool_folder_(std::move(spool_folder)) {}

HistoryWriter::~HistoryWriter() = default;

HistoryStore* HistoryWriter::open_store(std::string& error) {
  error.clear();
  if (!enabled_) {
    error = "the history is off";
    return nullptr;
  }
  if (store_)
    return store_.get();
  auto opened = OpenHistoryStore(uri_);
  if (!opened) {
    error = opened.error().message;
    return nullptr;
  }
  store_ = std::move(opened.value());
  return store_.get();
}

HistoryStore* HistoryWriter::store(std::string& error) {
  const bool was_open = store_ != nullptr;
  HistoryStore* history = open_store(error);
  // What waited for this store goes first; what cannot go now stays for the next time.
  if (history != nullptr && !was_open)
    sync();
  return store_.get();
}

RecordSpool* HistoryWriter::spool(std::string& error) {
  if (spool_)
    return spool_.get();
  if (spool_folder_.empty())
    spool_folder_ = SpoolFolderOr({});
  if (spool_folder_.empty()) {
    error = "the local spool has no folder (neither XDG_DATA_HOME nor HOME names one)";
    return nullptr;
  }
  auto opened = RecordSpool::Open(uri_, spool_folder_);
  if (!opened) {
    error = opened.error().message;
    return nullptr;
  }
  spool_ = std::move(opened.value());
  return spool_.get();
}

std::optional<std::size_t> HistoryWriter::waiting() {
  if (!enabled_)
    return std::size_t{0};
  if (spool_) {
    auto count = spool_->waiting();
    return count ? std::optional(count.value()) : std::nullopt;
  }
  const std::string folder = SpoolFolderOr(spool_folder_);
  if (folder.empty())
    return std::nullopt;
  auto count = RecordSpool::Waiting(uri_, folder);
  return count ? std::optional(count.value()) : std::nullopt;
}

SyncOutcome HistoryWriter::sync() {
  SyncOutcome outcome;
  if (!enabled_)
    return outcome;
  const std::optional<std::size_t> waits = waiting();
  if (waits && *waits == 0)
    return outcome;
  std::string error;
  HistoryStore* history = open_store(error);
  if (history == nullptr) {
    outcome.error = error;
    outcome.waiting = waits.value_or(0);
    return outcome;
  }
  RecordSpool* waiting_records = spool(error);
  if (waiting_records == nullptr) {
    outcome.error = error;
    return outcome;
  }
  return waiting_records->forward(*history);
}

template <typename Record>
RecordOutcome HistoryWriter::write(Record record, StepSource* more) {
  RecordOutcome outcome;
  if (!enabled_)
    return outcome;
  if (record.uid.empty())
    record.uid = MakeRecordUid();
  std::string error;
  HistoryStore* history = open_store(error);
  if (history != nullptr) {
    // Records that wait go before this one, so that the store holds them in the order taken.
    const SyncOutcome sent = sync();
    if (sent.error.empty()) {
      auto written = Write(*history, record, more);
      if (written) {
        outcome.fate = RecordFate::Kept;
        return outcome;
      }
      error = written.error().message;
      // A connection that broke is opened again for the next record.
      store_.reset();
    } else {
      error = sent.error;
    }
  }
  std::string spool_error;
  RecordSpool* spooled = spool(spool_error);
  if (spooled != nullptr) {
    if (auto kept = Keep(*spooled, record, more); kept) {
      outcome.fate = RecordFate::Spooled;
      outcome.message = error;
      auto count = spooled->waiting();
      outcome.waiting = count ? count.value() : 0;
      return outcome;
    } else {
      spool_error = kept.error().message;
    }
  }
  outcome.fate = RecordFate::Lost;
  outcome.message = error + "; " + spool_error;
  return outcome;
}

RecordOutcome HistoryWriter::record(const SelfTestRun& run) {
  return write(run, nullptr);
}

RecordOutcome HistoryWriter::record(const SelfTestRun& run, StepSource& more) {
  return write(run, &more);
}

RecordOutcome HistoryWriter::record(const FlashRecord& flash) {
  return write(flash, nullptr);
}
