/*
 * Finds the default store's folder, turns SQLite URIs into file paths, tests folders for writing,
 * words system errors and waits on sockets, all through Win32. The folder comes from the
 * environment first and from the shell only when that gives nothing usable. Text the system
 * allocates goes straight into owning pointers whose deleters match its allocator, so early
 * returns release it.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
// After winsock2.h, which must come before windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "base/utf8_path.h"
#include "base/windows/win32_text.h"
#include "history/history_platform.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kAppDataVariable[] = L"LOCALAPPDATA";
// The words the POSIX build's messages carry for the same faults (strerror's).
constexpr std::string_view kDiskFullText = "No space left on device";
constexpr std::string_view kAccessDeniedText = "Permission denied";

struct CoTaskFree {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

struct LocalMemoryFree {
  void operator()(wchar_t* text) const { ::LocalFree(text); }
};

struct FileCloser {
  void operator()(HANDLE file) const { ::CloseHandle(file); }
};
using OwnedFile = std::unique_ptr<void, FileCloser>;

// %LOCALAPPDATA% as the environment gives it, when it names an absolute folder.
std::optional<fs::path> AppDataFromEnvironment() {
  std::array<wchar_t, MAX_PATH> value{};
  const DWORD length = ::GetEnvironmentVariableW(kAppDataVariable, value.data(), value.size());
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, terminator included. So 0 (unset or empty) and 260 or more both give up here, and the
  // shell is asked instead.
  if (length == 0 || length >= value.size())
    return std::nullopt;
  fs::path folder(std::wstring(value.data(), length));
  if (!folder.is_absolute())
    return std::nullopt;
  return folder;
}

std::optional<fs::path> AppDataFromShell() {
  wchar_t* raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  // Taken over before the result is checked, because the shell requires CoTaskMemFree whether or
  // not the call succeeded.
  const std::unique_ptr<wchar_t, CoTaskFree> owned(raw);
  if (FAILED(result) || raw == nullptr)
    return std::nullopt;
  return fs::path(raw);
}

// The system's own words for code, on one line.
std::string SystemText(DWORD code) {
  wchar_t* raw = nullptr;
  // With ALLOCATE_BUFFER the system writes the address of its own buffer into raw, hence the cast.
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are given to fill them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&raw), 0,
      nullptr);
  const std::unique_ptr<wchar_t, LocalMemoryFree> owned(raw);
  std::string text = length == 0 ? "system error " + std::to_string(code)
                                 : Utf8FromWide(std::wstring_view(raw, length));
  for (char& c : text) {
    if (c == '\r' || c == '\n')
      c = ' ';
  }
  // The line break is blanks by now, so "Access is denied.\r\n" ends up as "Access is denied".
  while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace

HistoryResult<fs::path> UserDataFolder() {
  if (auto folder = AppDataFromEnvironment())
    return *folder;
  if (auto folder = AppDataFromShell())
    return *folder;
  return HistoryError{HistoryErrorKind::BadLocation,
                      "no folder for the default history store: Windows names no local "
                      "application data folder (LOCALAPPDATA); give the store's location"};
}

std::string_view DefaultStoreShown() {
  return "%LOCALAPPDATA%\\tv7r45\\history.sqlite";
}

std::optional<std::string> FileOfSqliteUri(std::string_view path_part) {
  // sqlite:///C:/folder/file: the slash before the drive belongs to the URI, not to the path.
  if (!path_part.starts_with('/'))
    return std::nullopt;
  const std::string_view file = path_part.substr(1);
  // Without a drive the rest is relative: "/C:/d/h.sqlite" gives "C:/d/h.sqlite", while
  // "/h.sqlite" gives nothing.
  if (!Utf8Path(file).is_absolute())
    return std::nullopt;
  return std::string(file);
}

bool MayMakeFilesIn(const fs::path& folder) {
  // Folders carry no write bit that says it: a file is made and goes when closed.
  const fs::path probe =
      folder / (L".tv7r45-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
  // CREATE_NEW fails if the name exists, so no existing file is overwritten; the process id keeps
  // two programs' probes apart.
  const OwnedFile file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                     nullptr));
  return file.get() != INVALID_HANDLE_VALUE;
}

SystemError DescribeSystemError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {SystemFault::DiskFull, std::string(kDiskFullText)};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return {SystemFault::AccessDenied, std::string(kAccessDeniedText)};
    default:
      return {SystemFault::Other, SystemText(static_cast<DWORD>(code))};
  }
}

SocketWait WaitForSocket(int socket, SocketDirection direction, int timeout_ms) {
  // select, not WSAPoll: WSAPoll of older Windows never reports a refused connection.
  const auto handle = static_cast<SOCKET>(socket);
  fd_set waited;
  fd_set failed;
  FD_ZERO(&waited);
  FD_ZERO(&failed);
  FD_SET(handle, &waited);
  // Winsock reports a failed connect in the except set, not the write set; without it, a wait for
  // Write would run to its timeout.
  FD_SET(handle, &failed);
  constexpr int kMsPerSecond = 1000;
  // 2500 ms becomes 2 s and 500000 microseconds. A negative timeout passes null below instead,
  // which waits without limit.
  timeval limit{timeout_ms / kMsPerSecond, (timeout_ms % kMsPerSecond) * kMsPerSecond};
  const int ready = ::select(0, direction == SocketDirection::Read ? &waited : nullptr,
                             direction == SocketDirection::Write ? &waited : nullptr, &failed,
                             timeout_ms < 0 ? nullptr : &limit);
  if (ready > 0)
    return SocketWait::Ready;
  if (ready == 0)
    return SocketWait::TimedOut;
  return ::WSAGetLastError() == WSAEINTR ? SocketWait::Interrupted : SocketWait::Failed;
}
