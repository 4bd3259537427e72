// The window's test history. Records and queries go to a worker thread (HistoryWorker), so that a
// store that is slow or does not answer never holds up the window; what comes back is handed to
// the window's thread through its event loop. The top bar's note says when records wait in the
// spool, and how many, or when one was lost; a record kept says nothing.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "history/history_record.h"
#include "history/history_worker.h"

class QLabel;

// Where the window keeps its history; off unless the program asks for it.
struct HistoryOptions {
  bool enabled = false;
  std::string uri;  // empty: the default store
  bool simulated = false;
};

class WindowHistory {
 public:
  // note: the top bar's history note.
  WindowHistory(HistoryOptions options, QLabel& note);
  // Lets the records still queued finish, each as long as the store's own time limits let it.
  ~WindowHistory();
  WindowHistory(const WindowHistory&) = delete;
  WindowHistory& operator=(const WindowHistory&) = delete;

  bool enabled() const { return worker_ != nullptr; }

  // Forwards the records that wait in the spool (from an earlier session) to the store.
  void forward_spool();
  // Writes a record of the window (its station, program version and the emulator's mark filled
  // in here); the note tells what became of it.
  void record(SelfTestRun run);
  void record(FlashRecord flash);
  // Fills in what a record of the window carries beside the run itself (station, program
  // version, the emulator's mark), as record() does: for a report of the run.
  template <typename Record>
  void stamp(Record& record) const;
  // Blocks until the records handed over so far are written or spooled, each as long as the
  // store's own time limits let it: for an end that does not wait for the window to go (the end
  // of a Windows session, after which the system ends the program).
  void wait_for_records();
  // Queries the store's runs; done gets the answer on the window's thread.
  void query_runs(HistoryQuery query, std::function<void(const RunsAnswer&)> done);

 private:
  enum class RecordKind { Run, Flash };

  // Stamps the record as the window's and hands it to the worker.
  template <typename Record>
  void send(Record record, RecordKind kind);
  void show(RecordKind kind, const RecordOutcome& outcome);
  // The spool's state: the records that wait, and those set aside; nothing when neither.
  void show_spool(std::size_t waiting, std::size_t set_aside, const std::string& why);
  void set_note(const QString& text, const QString& tip);
  // Runs call on the window's thread, from the worker's.
  void post(std::function<void()> call);

  bool simulated_;
  std::string station_;
  QPointer<QLabel> note_;
  // The window thread's end of the worker's results. It goes after the worker, which has no
  // results left to post then, and takes any not yet handled with it.
  QObject receiver_;
  std::unique_ptr<HistoryWorker> worker_;  // none while the history is off
};
