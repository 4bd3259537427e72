// The board's traffic as both programs can record and replay it: --trace FILE (with
// --trace-max-bytes) writes every transfer to a pcapng trace; --simulate-replay FILE (with
// --simulate-replay-mode) runs on boards that answer from one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "device/traced_hid_platform.h"
#include "sim/replay_hid_platform.h"

// A trace stops growing at this size unless told otherwise, and may not be told less than the
// least (room for a board's first exchanges).
inline constexpr std::uint64_t kDefaultTraceMaxBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kLeastTraceMaxBytes = 4096;

struct TraceOptions {
  std::string file;  // empty: no trace
  std::uint64_t max_bytes = kDefaultTraceMaxBytes;
};

struct ReplayOptions {
  std::string file;  // empty: no replay
  ReplayMode mode = ReplayMode::Strict;
};

// What a program is told of its trace or replay: one line or a few, without its own name.
using TrafficNotice = std::function<void(const std::string&)>;

// The boards of the trace at options.file, answering as options.mode says; what goes wrong with
// the file is a message ("--simulate-replay FILE: cannot be replayed: why").
Result<std::unique_ptr<ReplayHidPlatform>, std::string> StartReplay(const ReplayOptions& options,
                                                                    TrafficNotice notice);

// A layer that traces the calls to inner into options.file (made new, or emptied; see
// device/trace_file.h); program names the program in the trace. The file being replayed is never
// emptied for it (replayed: its name, empty when none). Failures as for StartReplay.
Result<std::unique_ptr<TracedHidPlatform>, std::string> StartTrace(HidPlatform& inner,
                                                                   const TraceOptions& options,
                                                                   const std::string& replayed,
                                                                   const std::string& program,
                                                                   TrafficNotice notice);

// A note for the end of a strict replay that left transfers of its trace unasked; empty when
// there is nothing to say.
std::string ReplayEndNote(const ReplayHidPlatform& replay, ReplayMode mode);
