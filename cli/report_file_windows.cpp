// rand_s is declared only when asked for before the C library's headers.
#define _CRT_RAND_S
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/handle_write_windows.h"
#include "cli/platform.h"
#include "cli/report_file.h"

namespace {

namespace fs = std::filesystem;

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

std::string LastError() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

// Makes a new file in folder under the first name of `names` that nothing holds (CREATE_NEW
// never opens what is there, a link included); null (the error set) when none could be made.
FileHandle CreateTemporary(const fs::path& folder, const TemporaryNames& names, fs::path& made) {
  for (int tries = 0; tries < kTemporaryNameTries; ++tries) {
    made = folder / names();
    const HANDLE file = ::CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
      return FileHandle(file);
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return nullptr;
  }
  return nullptr;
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

CliResult<> ReplaceFileStreamed(const std::string& path, const DocumentSource& source,
                                const TemporaryNames& names) {
  const auto cannot_write = [&path](const std::string& why) {
    return Failure{ExitCode::Usage, "cannot write " + path + ": " + why};
  };
  const fs::path target = FilePath(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temporary;
  FileHandle file = CreateTemporary(folder, names, temporary);
  if (!file) {
    const DWORD error = ::GetLastError();
    return cannot_write(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kNamesTaken
                                                                                    : LastError());
  }
  // The temporary file is ours from here: every failure removes it.
  const auto discard = [&](const std::string& why) {
    file.reset();
    ::DeleteFileW(temporary.c_str());
    return cannot_write(why);
  };
  std::string write_error;
  const CliResult<> produced = source([&](std::string_view bytes) {
    if (write_error.empty() && !WriteAllToHandle(file.get(), bytes))
      write_error = LastError();
    return write_error.empty();
  });
  if (!write_error.empty())
    return discard(write_error);
  if (!produced)
    return discard(produced.error().message);
  if (!::FlushFileBuffers(file.get()))
    return discard(LastError());
  if (!::CloseHandle(file.release()))
    return discard(LastError());
  // Write-through: the move is on the disk when the call returns.
  if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return discard(LastError());
  return {};
}
