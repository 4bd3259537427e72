// The system calls under a report file's replacement, one set per system (report_file_posix.cpp,
// report_file_windows.cpp); the order they are made in, and what a failure undoes, is
// report_file.cpp's alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace report_file_system {

// A file made new for writing; closed when it goes.
class NewFile {
 public:
  enum class Made { Yes, NameTaken, Failed };

  NewFile() = default;
  ~NewFile() { close(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Makes the file at path, never opening what is already there (a link or a FIFO included):
  // NameTaken when something holds the name, Failed (LastError says why) otherwise.
  Made create(const std::filesystem::path& path);
  // Every byte; false (LastError says why) when the file takes no more.
  bool write(std::string_view bytes);
  // What was written on the disk, then the file closed; false (LastError says why) when either
  // fails. Closed after a failing close too.
  bool flush_and_close();
  // Closes without asking how it went (a file that is thrown away).
  void close();

 private:
  // A descriptor or a HANDLE; -1 (INVALID_HANDLE_VALUE too) for none.
  std::intptr_t handle_ = -1;
};

// Puts the file at from in the place of to in one step; false (LastError says why) when it fails.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes a rename in folder survive a crash; false (LastError says why) when it cannot.
bool SyncFolder(const std::filesystem::path& folder);
// Removes a file; nothing to say when it cannot (the file is gone already, say).
void Remove(const std::filesystem::path& path);
// Why the last of these calls failed, in the system's words.
std::string LastError();

}  // namespace report_file_system
