/*
 * Hands the window's records and queries to a worker and brings the answers back to the window.
 * record() goes through send(), which stamps the record and queues it; the worker's callback then
 * uses post() to run show() from the event loop, and show() acts on what became of the record. The
 * callbacks copy what they are given into the posted call, since that runs after they have
 * returned. With the history off there is no worker: recording, forwarding and waiting do nothing,
 * and a query's done is not called.
 */
#include "ui/window_history.h"

#include <QLabel>
#include <QMetaObject>
#include <cstdio>
#include <future>
#include <memory>
#include <utility>

#include "base/host_name.h"
#include "build_info/build_info.h"
#include "ui/design.h"

namespace {

std::string ProgramVersion() {
  return std::string(kProgramVersion) + " (" + kBuildId + ")";
}

}  // namespace

WindowHistory::WindowHistory(HistoryOptions options, QLabel& note)
    : simulated_(options.simulated), station_(StationName()), note_(&note) {
  if (options.enabled)
    worker_ = std::make_unique<HistoryWorker>(true, std::move(options.uri));
}

WindowHistory::~WindowHistory() = default;

void WindowHistory::forward_spool() {
  if (!worker_)
    return;
  worker_->sync([this](const SyncOutcome& outcome) {
    // With nothing waiting or set aside no call is posted, and the note stays as it was.
    if (outcome.waiting > 0 || outcome.set_aside > 0)
      post([this, outcome] {
        // The store's error comes first, then each refusal on a line of its own: one error and two
        // refusals give three lines, and without an error no blank line leads.
        std::string why = outcome.error ? outcome.error->message : std::string{};
        for (const Refusal& refusal : outcome.refused)
          why += (why.empty() ? "" : "\n") + refusal.reason;
        show_spool(outcome.waiting, outcome.set_aside, why);
      });
  });
}

void WindowHistory::record(SelfTestRun run) {
  send(std::move(run), RecordKind::Run);
}

void WindowHistory::record(FlashRecord flash) {
  send(std::move(flash), RecordKind::Flash);
}

template <typename Record>
void WindowHistory::stamp(Record& record) const {
  record.station = station_;
  record.program_version = ProgramVersion();
  record.simulated = simulated_;
  record.program = RecordingProgram::Window;
}
// The template's body is only in this file, so this instantiation lets other files link stamp()
// for a SelfTestRun; another record type stamped from outside needs its own.
template void WindowHistory::stamp(SelfTestRun&) const;

template <typename Record>
void WindowHistory::send(Record record, RecordKind kind) {
  if (!worker_)
    return;
  stamp(record);
  worker_->record(std::move(record), [this, kind](const RecordOutcome& outcome) {
    post([this, kind, outcome] { show(kind, outcome); });
  });
}

void WindowHistory::wait_for_records() {
  if (!worker_)
    return;
  // Shared with the job: the worker may still be inside set_value when this thread wakes.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> written = done->get_future();
  // This job writes nothing and serves as a marker behind the records: its turn comes when those
  // before it are done, which relies on the worker taking jobs in order.
  worker_->post([done](HistoryWriter&) { done->set_value(); });
  written.wait();
}

void WindowHistory::query_runs(HistoryQuery query, std::function<void(const RunsAnswer&)> done) {
  if (!worker_)
    return;
  worker_->query_runs(std::move(query), [this, done = std::move(done)](const RunsAnswer& answer) {
    post([done, answer] { done(answer); });
  });
}

void WindowHistory::show(RecordKind kind, const RecordOutcome& outcome) {
  const char* what = kind == RecordKind::Run ? "run" : "flash";
  switch (outcome.fate) {
    case RecordFate::Off:
      return;
    // A kept record still refreshes the note: with both counts at 0 it clears what an earlier
    // outcome left there.
    case RecordFate::Kept:
      show_spool(outcome.waiting, outcome.set_aside, outcome.message);
      return;
    case RecordFate::Spooled:
      std::fprintf(
          stderr,
          "tv7r45: the store did not take the record of the %s; it waits in the spool: %s\n", what,
          outcome.message.c_str());
      show_spool(outcome.waiting, outcome.set_aside, outcome.message);
      return;
    case RecordFate::Lost: {
      std::fprintf(stderr, "tv7r45: the record of the %s was not kept in the history: %s\n", what,
                   outcome.message.c_str());
      const QString& text =
          kind == RecordKind::Run ? design::kHistoryNotKept : design::kFlashNotKept;
      const QString note = text.arg(QString::fromStdString(outcome.message));
      set_note(note, note);
      return;
    }
  }
}

void WindowHistory::show_spool(std::size_t waiting, std::size_t set_aside, const std::string& why) {
  QStringList parts;
  if (waiting > 0)
    parts << design::kHistoryWaiting.arg(waiting);
  if (set_aside > 0)
    parts << design::kHistorySetAside.arg(set_aside);
  if (parts.isEmpty())
    set_note({}, {});
  else
    set_note(parts.join(QStringLiteral("; ")), QString::fromStdString(why));
}

void WindowHistory::set_note(const QString& text, const QString& tip) {
  // The QPointer turns null when the label is destroyed, so a late result is dropped.
  if (!note_)
    return;
  note_->setText(text);
  // A tooltip takes markup it finds; the store's words are shown as the text they are.
  note_->setToolTip(
      tip.isEmpty()
          ? tip
          : QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(tip.toHtmlEscaped()));
}

void WindowHistory::post(std::function<void()> call) {
  QMetaObject::invokeMethod(&receiver_, std::move(call), Qt::QueuedConnection);
}
