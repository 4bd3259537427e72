/*
 * Puts a recorded trace in the place of real boards, or a recording layer over the platform in
 * use. File failures come back as text that begins with the option and its file.
 */
#include "cli/board_traffic.h"

#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"

Result<std::unique_ptr<ReplayHidPlatform>, std::string> StartReplay(const ReplayOptions& options,
                                                                    TrafficNotice notice) {
  auto boards = ReadTraceFile(Utf8Path(options.file));
  if (!boards)
    return "--simulate-replay " + options.file + ": cannot be replayed: " + boards.error().message;
  return std::make_unique<ReplayHidPlatform>(std::move(boards.value()), options.mode,
                                             std::move(notice));
}

Result<std::unique_ptr<TracedHidPlatform>, std::string> StartTrace(HidPlatform& inner,
                                                                   const TraceOptions& options,
                                                                   const std::string& replayed,
                                                                   const std::string& program,
                                                                   TrafficNotice notice) {
  std::error_code error;
  // This has to come before OpenTraceFile, which would empty the trace being replayed. The files
  // themselves are compared, so two spellings of one path are caught; for a trace file that does
  // not exist yet the result is false, and the opening goes on.
  if (!replayed.empty() &&
      std::filesystem::equivalent(Utf8Path(options.file), Utf8Path(replayed), error))
    return "--trace " + options.file + ": cannot be written: it is the trace being replayed";
  auto file = OpenTraceFile(Utf8Path(options.file));
  if (!file)
    return "--trace " + options.file + ": cannot be written: " + file.error().message;
  return std::make_unique<TracedHidPlatform>(inner, std::move(file.value()), options.max_bytes,
                                             program, std::move(notice));
}

std::string ReplayEndNote(const ReplayHidPlatform& replay, ReplayMode mode) {
  const std::size_t left = replay.transfers_left();
  // Outside strict mode, or once the replay has departed from its trace, transfers left over are
  // not reported.
  if (mode != ReplayMode::Strict || replay.departed() || left == 0)
    return {};
  return "replay: the program ended with " + std::to_string(left) +
         " transfers of the trace not asked for";
}
