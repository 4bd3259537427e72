// The verdicts of a run kept on disk as they come, in the order taken, so that a run repeated
// for hours holds a few counters in memory instead of every step: the reports and the history
// read them back, one at a time, when the run has ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board/step_log.h"

class StepJournal {
 public:
  // An empty journal without a file: it takes no steps (a run that never began).
  StepJournal() = default;
  // A journal in a new nameless file of the system's temporary folder, gone when the journal
  // goes; none, with the reason in error, when no such file can be made.
  static std::optional<StepJournal> Open(std::string& error);

  // Adds a verdict; false (the reason in error()) when the file did not take it, and every
  // later append then fails too.
  bool append(const StepRecord& step);
  // Hands every step to visit in the order taken, until visit returns false; false (the reason
  // in error()) when the file could not be read back.
  bool for_each(const std::function<bool(const StepRecord&)>& visit) const;
  // The same for at most `count` steps from the one at `first` (from 0).
  bool for_range(std::int64_t first, std::int64_t count,
                 const std::function<bool(const StepRecord&)>& visit) const;

  std::int64_t size() const { return size_; }
  std::int64_t failed() const { return failed_; }
  // The repetition of the latest step; 0 while there is none.
  int last_repetition() const { return last_repetition_; }
  // Why a write or a read failed; empty while none has.
  const std::string& error() const { return error_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::int64_t size_ = 0;
  std::int64_t failed_ = 0;
  int last_repetition_ = 0;
  mutable std::string error_;
};
