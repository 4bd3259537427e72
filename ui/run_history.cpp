/*
 * Brackets one self-test run between started() and ended(), which turns the log filled in between,
 * with the station, program and times, into one history record.
 */
#include "run_history.h"

#include <QString>
#include <QSysInfo>

#include "build_info.h"

void WindowRunHistory::started() {
  log_.clear();
  started_at_ = std::chrono::system_clock::now();
  running_ = true;
}

std::string WindowRunHistory::ended(RunFacts facts, std::span<const Finding> findings) {
  // A second call for the same run, or one without a start, writes nothing.
  if (!running_)
    return {};
  // Cleared before the history check, so running() turns false with the history off too.
  running_ = false;
  if (!writer_.enabled())
    return {};
  facts.station = QSysInfo::machineHostName().toStdString();
  facts.program_version = std::string(kProgramVersion) + " (" + kBuildId + ")";
  facts.simulated = simulated_;
  facts.started = started_at_;
  facts.finished = std::chrono::system_clock::now();
  const RecordOutcome outcome = writer_.record(MakeSelfTestRun(facts, log_.steps(), findings));
  return outcome.fate == RecordFate::Spooled || outcome.fate == RecordFate::Lost ? outcome.message
                                                                                 : std::string{};
}
