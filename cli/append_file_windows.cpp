#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <system_error>
#include <utility>

#include "cli/append_file.h"
#include "cli/handle_write_windows.h"
#include "cli/platform.h"

namespace {

// The handle kept as a number: INVALID_HANDLE_VALUE is -1 as one, the class's none.
HANDLE HandleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::string SystemWhy(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

CliResult<AppendFile> AppendFile::Open(const std::string& path, std::string_view what) {
  const auto refused = [&](const std::string& why) {
    return Failure{ExitCode::Usage, "cannot open " + std::string(what) + " " + path + ": " + why};
  };
  // FILE_APPEND_DATA alone: every write goes to the end. FILE_FLAG_OPEN_REPARSE_POINT opens a
  // link itself, which the checks below then refuse. Others may read, rename and delete it (a
  // log rotation).
  const HANDLE handle =
      ::CreateFileW(FilePath(path).c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return refused(SystemWhy(::GetLastError()));
  AppendFile file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info))
    return refused("it is not a regular file");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return refused("it is a link");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return refused("it is a folder");
  return file;
}

bool AppendFile::append(std::string_view bytes) {
  return WriteAllToHandle(HandleOf(handle_), bytes);
}

std::string AppendFile::LastError() {
  return SystemWhy(::GetLastError());
}

void AppendFile::close() {
  if (handle_ != -1)
    ::CloseHandle(HandleOf(std::exchange(handle_, -1)));
}
