// The file a trace goes to: made new or emptied at its name, never through a link, and only a
// regular file (a FIFO or a device at the name is refused); each write goes to the file at once,
// so a program killed at any moment leaves what it had traced. One file per system
// (linux/trace_file_posix.cpp, windows/trace_file_windows.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

class TraceFile {
 public:
  virtual ~TraceFile() = default;
  // Every byte, at the end of the file; false when the file takes no more.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Why a trace file cannot be opened, in the system's words ("a FIFO is not a regular file").
struct TraceFileError {
  std::string message;
};

Result<std::unique_ptr<TraceFile>, TraceFileError> OpenTraceFile(const std::filesystem::path& path);
