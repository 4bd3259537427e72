// What the history store asks of the operating system, behind one header: the answers of POSIX
// systems are in history_platform_posix.cpp, those of Windows in history_platform_windows.cpp.
// Paths cross this header as UTF-8 text or as std::filesystem paths made from it (utf8_path.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "history/history_store.h"

// The folder of the user's own program data, under which the default store's folder is made:
// $XDG_DATA_HOME or ~/.local/share on POSIX systems, %LOCALAPPDATA% on Windows.
HistoryResult<std::filesystem::path> UserDataFolder();

// How a program's help names the default store's file.
std::string_view DefaultStoreShown();

// The file a sqlite:/// location names, from what follows "sqlite://" ("/abs/path"; on Windows
// "/C:/folder/file"); nothing when that is no absolute path.
std::optional<std::string> FileOfSqliteUri(std::string_view path_part);

// Whether this user may make a file in folder (a WAL file's reader must make its shared index
// beside it).
bool MayMakeFilesIn(const std::filesystem::path& folder);

// What an operating system's error code means to the store: errno on POSIX systems, Windows'
// own codes (GetLastError's) there, as SQLite reports them. Disk-full and access errors read the
// same on every system.
enum class SystemFault { DiskFull, AccessDenied, Other };
struct SystemError {
  SystemFault fault = SystemFault::Other;
  std::string text;  // one line, for the store's messages
};
SystemError DescribeSystemError(int code);

// Waits until a socket (a libpq connection's) can be read or written, for at most timeout_ms
// (negative: without limit).
enum class SocketDirection { Read, Write };
enum class SocketWait { Ready, TimedOut, Interrupted, Failed };
SocketWait WaitForSocket(int socket, SocketDirection direction, int timeout_ms);
