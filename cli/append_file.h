// A file that lines are appended to as they come (the station's events), opened as report files
// are: nothing but a regular file is taken (a planted link is not followed, a FIFO or a device
// is refused without waiting for a reader), made if missing, and never truncated. One source
// file a platform (append_file_posix.cpp, append_file_windows.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/cli_result.h"

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { close(); }
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // The file at path (UTF-8), opened to append; a usage failure, "cannot open the events file
  // PATH: why", when it is no regular file or cannot be opened. what names the file's use.
  static CliResult<AppendFile> Open(const std::string& path, std::string_view what);

  bool is_open() const { return handle_ != -1; }
  // Every byte at the file's end; false (LastError says why) when the file takes no more.
  bool append(std::string_view bytes);
  // Why the last call failed, in the system's words.
  static std::string LastError();

 private:
  void close();

  // A descriptor or a HANDLE; -1 (INVALID_HANDLE_VALUE too) for none.
  std::intptr_t handle_ = -1;
};
