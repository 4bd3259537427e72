// rand_s is declared only when asked for before the C library's headers.
#define _CRT_RAND_S
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <stdlib.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/handle_write_windows.h"
#include "cli/report_file.h"
#include "cli/report_file_system.h"

namespace {

namespace fs = std::filesystem;

// The handle kept as a number: INVALID_HANDLE_VALUE is -1 as one, NewFile's none.
HANDLE HandleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::string RandomTemporaryName() {
  std::array<unsigned, 2> random{};
  for (unsigned& word : random)
    rand_s(&word);
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x%08x", random[0], random[1]);
  return kTemporaryNamePrefix + std::string(hex.data()) + kTemporaryNameSuffix;
}

namespace report_file_system {

// CREATE_NEW never opens what is there, a link included.
NewFile::Made NewFile::create(const fs::path& path) {
  close();
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<std::intptr_t>(file);
  if (file != INVALID_HANDLE_VALUE)
    return Made::Yes;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Made::NameTaken
                                                                     : Made::Failed;
}

bool NewFile::write(std::string_view bytes) {
  return WriteAllToHandle(HandleOf(handle_), bytes);
}

bool NewFile::flush_and_close() {
  if (!::FlushFileBuffers(HandleOf(handle_)))
    return false;
  return ::CloseHandle(HandleOf(std::exchange(handle_, -1))) != 0;
}

void NewFile::close() {
  if (HandleOf(handle_) != INVALID_HANDLE_VALUE)
    ::CloseHandle(HandleOf(std::exchange(handle_, -1)));
}

// Write-through: the move is on the disk when the call returns.
bool RenameOver(const fs::path& from, const fs::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The write-through rename leaves the folder nothing to sync.
bool SyncFolder(const fs::path&) {
  return true;
}

void Remove(const fs::path& path) {
  ::DeleteFileW(path.c_str());
}

std::string LastError() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

}  // namespace report_file_system
