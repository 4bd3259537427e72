/*
 * Tries the store first for each record and falls back to the spool, so that a record counts as
 * lost only when both fail. Store and spool are opened on first need and then held; a failed write
 * drops the store, and the next call that needs it opens it anew. Records already in the spool are
 * forwarded before a new one is written, and if that fails the new one joins them there.
 */
#include "history/history_writer.h"

#include "history/record_spool.h"

namespace {

// An empty result means that no folder is known; callers test for it before they touch the spool.
std::string SpoolFolderOr(std::string folder) {
  if (!folder.empty())
    return folder;
  auto spool = DefaultSpoolFolder();
  return spool ? spool.value() : std::string{};
}

// The branch is chosen at compile time, so each record type needs only its own store call; more is
// not used for a flash.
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

// Defined here, where RecordSpool is included: the header only declares it, and unique_ptr needs
// the whole type to delete it.
HistoryWriter::~HistoryWriter() = default;

HistoryResult<HistoryStore*> HistoryWriter::open_store() {
  if (!enabled_)
    return HistoryError{HistoryErrorKind::Unavailable, "the history is off"};
  if (store_)
    return store_.get();
  auto opened = OpenHistoryStore(uri_);
  if (!opened)
    return opened.error();
  store_ = std::move(opened.value());
  return store_.get();
}

HistoryResult<HistoryStore*> HistoryWriter::store() {
  // Read before open_store() sets store_, so that only the call that opens the store forwards the
  // spool.
  const bool was_open = store_ != nullptr;
  HistoryResult<HistoryStore*> history = open_store();
  // What waited for this store goes first; what cannot go now stays for the next time.
  if (history && !was_open)
    (void)sync();
  return history;
}

HistoryResult<RecordSpool*> HistoryWriter::spool() {
  if (spool_)
    return spool_.get();
  if (spool_folder_.empty())
    spool_folder_ = SpoolFolderOr({});
  if (spool_folder_.empty()) {
    return HistoryError{HistoryErrorKind::Unavailable,
                        "the local spool has no folder (neither XDG_DATA_HOME nor HOME names one)"};
  }
  auto opened = RecordSpool::Open(uri_, spool_folder_);
  if (!opened)
    return opened.error();
  spool_ = std::move(opened.value());
  return spool_.get();
}

std::optional<std::size_t> HistoryWriter::waiting() {
  if (!enabled_)
    return std::size_t{0};
  // An open spool is asked directly; otherwise the count comes from uri and folder alone, and
  // spool_ stays unset.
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

std::size_t HistoryWriter::set_aside() {
  if (!enabled_)
    return 0;
  if (spool_) {
    auto count = spool_->set_aside();
    return count ? count.value() : 0;
  }
  const std::string folder = SpoolFolderOr(spool_folder_);
  if (folder.empty())
    return 0;
  auto count = RecordSpool::SetAside(uri_, folder);
  return count ? count.value() : 0;
}

SyncOutcome HistoryWriter::sync() {
  SyncOutcome outcome;
  if (!enabled_)
    return outcome;
  // With a known count of 0 the store is not opened at all. An unknown count goes on, since
  // records may be waiting.
  const std::optional<std::size_t> waits = waiting();
  if (waits && *waits == 0) {
    outcome.set_aside = set_aside();
    return outcome;
  }
  HistoryResult<HistoryStore*> history = open_store();
  if (!history) {
    outcome.error = history.error();
    outcome.waiting = waits.value_or(0);
    return outcome;
  }
  HistoryResult<RecordSpool*> waiting_records = spool();
  if (!waiting_records) {
    outcome.error = waiting_records.error();
    return outcome;
  }
  return waiting_records.value()->forward(*history.value());
}

template <typename Record>
RecordOutcome HistoryWriter::write(Record record, StepSource* more) {
  RecordOutcome outcome;
  if (!enabled_)
    return outcome;
  // The uid is set before the first attempt, so the store and the spool see the same one. Should
  // the store have taken the record just before its connection broke, forwarding can still
  // recognise the spooled copy.
  if (record.uid.empty())
    record.uid = MakeRecordUid();
  std::string error;
  if (resting(error)) {
    // The store failed a moment ago: the record waits in the spool at once.
  } else if (HistoryResult<HistoryStore*> history = open_store(); !history) {
    error = history.error().message;
    rest_after(error);
  } else {
    // Records that wait go before this one, so that the store holds them in the order taken.
    const SyncOutcome sent = sync();
    outcome.set_aside = sent.set_aside;
    if (!sent.error) {
      auto written = Write(*history.value(), record, more);
      if (written) {
        outcome.fate = RecordFate::Kept;
        return outcome;
      }
      error = written.error().message;
      // A refusal concerns this record alone, so the store is not rested and the next record is
      // tried there.
      if (written.error().kind != HistoryErrorKind::Refused)
        rest_after(error);
      // A connection that broke is opened again for the next record.
      store_.reset();
    } else {
      error = sent.error->message;
      rest_after(error);
    }
  }
  std::string spool_error;
  if (HistoryResult<RecordSpool*> spooled = spool(); !spooled) {
    spool_error = spooled.error().message;
  } else if (auto kept = Keep(*spooled.value(), record, more); kept) {
    outcome.fate = RecordFate::Spooled;
    // The record is kept, but the message still says why the store did not take it.
    outcome.message = error;
    auto count = spooled.value()->waiting();
    outcome.waiting = count ? count.value() : 0;
    return outcome;
  } else {
    spool_error = kept.error().message;
  }
  outcome.fate = RecordFate::Lost;
  outcome.message = error + "; " + spool_error;
  return outcome;
}

// With a rest of 30 s and a failure at 10 s, this holds until just before 40 s; at 40 s the store
// is asked again. Only write() looks at it: sync() and store() try the store even during a rest.
bool HistoryWriter::resting(std::string& why) const {
  if (rest_.count() <= 0 || std::chrono::steady_clock::now() >= rest_until_)
    return false;
  why = rest_reason_;
  return true;
}

// Not reached while the store rests, so records spooled meanwhile do not prolong the rest.
void HistoryWriter::rest_after(const std::string& why) {
  if (rest_.count() <= 0)
    return;
  rest_until_ = std::chrono::steady_clock::now() + rest_;
  rest_reason_ = why;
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
